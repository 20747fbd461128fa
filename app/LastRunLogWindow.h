#pragma once
// The window "前回のログ": the whole log of the last run that ended, read-only and selectable,
// with "ログを保存..." to write it to a text file. The main window empties its own log when a
// run ends; this is where the completion line and the failures stay reachable.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace pixelsieve::widgets {
class ChooserFolder;
}

namespace pixelsieve::app {

inline constexpr const char* last_run_log_title = "前回のログ";

class LastRunLogWindow : public QDialog {
    Q_OBJECT

  public:
    // A window of `parent`, not modal; `folder` is where the save chooser opens and must outlive
    // the window.
    LastRunLogWindow(QWidget* parent, widgets::ChooserFolder& folder);

    // Shows `text` as the log, scrolled to its end.
    void set_log(const QString& text);
    QString log() const;

    // Asks for a file with the save chooser and writes the log into it, a name typed without an
    // extension with ".txt" added; a failure shows a warning box, a cancelled chooser does nothing.
    void save_log();

    // `path` with ".txt" after a file name that has no extension; otherwise (and empty) as it is.
    static QString with_text_extension(const QString& path);

    // Writes `text` to `path` as UTF-8 with the platform's line ends, replacing the file whole
    // or not at all; the reason when it could not.
    static std::optional<QString> write_log(const QString& path, const QString& text);

    QPlainTextEdit* log_text = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* close_button = nullptr;

    // (parent, title, start folder, suggested name): the chosen file, empty if cancelled.
    // Tests put recorders in place of these.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)>
        choose_save_file;
    // (title, text): a warning box.
    std::function<void(const QString&, const QString&)> show_warning;

  private:
    widgets::ChooserFolder& folder_;
};

} // namespace pixelsieve::app
