#pragma once
// The root window: title, icon, menu bar and geometry live here; Application fills it.

#include <QMainWindow>

#include <functional>

class QMimeData;

namespace pixelsieve::app {

class RootWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit RootWindow(QWidget* parent = nullptr);

    // Called instead of closing when the window system (or anyone) asks the window to close.
    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }
    // Called for each drop of local files and folders, or of text, anywhere on the window once
    // drops are accepted (setAcceptDrops).
    void set_drop_handler(std::function<void(QDropEvent*)> handler)
    {
        drop_handler_ = std::move(handler);
    }
    // Called with true when a drag that the window takes enters it, with false when that drag
    // leaves it or is dropped (before the drop handler).
    void set_drag_hover_handler(std::function<void(bool)> handler)
    {
        drag_hover_handler_ = std::move(handler);
    }
    // Whether a drag carries what the drop handler takes: a local file or folder, or (with no
    // URLs at all) text.
    static bool carries_local_paths(const QMimeData& data);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Accepts `event` as a copy when its data is usable.
    bool accept_drag(QDropEvent* event) const;
    std::function<void()> close_handler_;
    void set_drag_hover(bool on);
    std::function<void(QDropEvent*)> drop_handler_;
    std::function<void(bool)> drag_hover_handler_;
    bool drag_hover_ = false;
};

} // namespace pixelsieve::app
