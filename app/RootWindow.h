#pragma once
// The root window: title, icon, menu bar and geometry live here; Application fills it.

#include <QMainWindow>

#include <functional>

namespace pixelsieve::app {

class RootWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit RootWindow(QWidget* parent = nullptr);

    // Called instead of closing when the window system (or anyone) asks the window to close.
    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<void()> close_handler_;
};

} // namespace pixelsieve::app
