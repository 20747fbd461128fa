// The run display: the window's reactions to the message pump's signals (RunDisplay), the views,
// log, buttons and progress they drive, and the two buttons of the bottom bar.

#include "app/Application.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include "app/LastRunLogWindow.h"
#include "app/ProgressBar.h"
#include "app/RunDisplay.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::app {

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void Application::show_welcome_view()
{
    views_->setCurrentWidget(welcome_frame_);
    // Read-only stops the user only; the program's own edits go through.
    log_text_->clear();
}

void Application::show_log_view()
{
    views_->setCurrentWidget(log_frame_);
}

void Application::process_message_queue()
{
    run_display_->process_message_queue();
}

void Application::connect_run_display()
{
    connect(run_display_, &RunDisplay::log_lines, this, &Application::take_log_lines);
    connect(run_display_, &RunDisplay::progress, this, &Application::set_progress);
    connect(run_display_, &RunDisplay::run_started, this, &Application::take_run_start);
    connect(run_display_, &RunDisplay::run_ended, this, &Application::take_run_end);
    connect(run_display_, &RunDisplay::output_folder, this, &Application::take_output_folder);
}

void Application::take_log_lines(const QStringList& lines)
{
    // One insertion with one scroll for the whole batch.
    QString text;
    for (const QString& line : lines) {
        run_tally_.take_log(line);
        text += line;
        text += QLatin1Char('\n');
    }
    append_to_log(text);
}

void Application::take_run_start()
{
    // The lines before it (the folder search) belong to no count.
    run_tally_.reset();
    set_ui_state("processing");
}

void Application::take_run_end(bool cancelled)
{
    // Taken before the idle state empties the log.
    const QString run_log = log_text_->toPlainText();
    set_ui_state("idle");
    if (cancelled) {
        log_message("--- 処理がキャンセルされました ---\n");
        keep_last_run_log(run_log + log_text_->toPlainText());
    } else {
        keep_last_run_log(run_log);
    }
    end_run(cancelled);
}

void Application::take_output_folder(const std::string& path_utf8)
{
    last_output_path_ = path_utf8;
    run_tally_.take_output_folder();
    open_folder_button_->setEnabled(true);
}

void Application::log_message(const std::string& message)
{
    append_to_log(qt(message) + QLatin1Char('\n'));
}

void Application::append_to_log(const QString& text)
{
    // A reader who has scrolled back stays where they are; at the end, the log follows.
    QScrollBar* bar = log_text_->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    const int kept = bar->value();
    QTextCursor cursor(log_text_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    bar->setValue(follow ? bar->maximum() : kept);
}

void Application::set_ui_state(const std::string& state)
{
    const bool processing = state == "processing";
    select_files_button_->setEnabled(!processing);
    select_folder_button_->setEnabled(!processing);
    cancel_button_->setEnabled(processing);
    if (!processing)
        show_welcome_view();
}

void Application::request_cancel()
{
    cancel_requested_->set();
    // The worker stops only after the document in hand: say at once that it was heard.
    if (run_in_progress() && !cancelling_) {
        cancelling_ = true;
        update_status_display();
    }
}

void Application::end_run(bool cancelled)
{
    last_run_label_->setText(run_tally_.summary(cancelled));
    last_run_label_->show();
    if (cancelling_) {
        cancelling_ = false;
        update_status_display();
    }
}

void Application::open_last_output_folder()
{
    if (last_output_path_.empty())
        return;
    const auto path = platform::from_utf8(last_output_path_);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return;
    // The shell's answer is not shown to the user.
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(qt(platform::to_utf8(path))));
}

double Application::progress_percent() const
{
    return progress_bar_->percent();
}

void Application::set_progress(double percent)
{
    progress_bar_->set_percent(percent);
}

void Application::keep_last_run_log(const QString& log)
{
    last_run_log_ = log;
    show_last_log_action_->setEnabled(true);
    if (last_run_log_window_ && last_run_log_window_->isVisible())
        last_run_log_window_->set_log(last_run_log_);
}

} // namespace pixelsieve::app
