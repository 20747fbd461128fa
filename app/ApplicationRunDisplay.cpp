// The run display: the message pump and the views, log, buttons and progress it drives, and
// opening the last output folder.

#include "app/Application.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include "app/LastRunLogWindow.h"
#include "app/ProgressBar.h"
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
    views->setCurrentWidget(welcome_frame);
    // Read-only stops the user only; the program's own edits go through.
    log_text->clear();
}

void Application::show_log_view()
{
    views->setCurrentWidget(log_frame);
}

void Application::process_message_queue()
{
    // Consecutive log lines go into the log as one insertion with one scroll: a burst of
    // thousands of lines would otherwise lay out and scroll the log once per line. Pending lines
    // are written before any other message is handled, so the order stays as posted.
    QString pending_lines;
    bool handled = false;
    const auto flush_lines = [&] {
        if (!pending_lines.isEmpty())
            append_to_log(pending_lines);
        pending_lines.clear();
    };
    while (auto message = message_queue->try_get()) {
        handled = true;
        if (const auto* log = message->as<run::LogMessage>()) {
            const QString line = qt(log->line);
            run_tally.take_log(line);
            pending_lines += line;
            pending_lines += QLatin1Char('\n');
            continue;
        }
        flush_lines();
        message->visit(
            [](const run::LogMessage&) {},
            [&](const run::ProgressMessage& progress) { set_progress(progress.percent); },
            [&](const run::DocumentProgressMessage& progress) { set_progress(progress.percent); },
            [&](const run::StateMessage& state) {
                switch (state.state) {
                case run::RunState::start:
                    // The lines before it (the folder search) belong to no count.
                    run_tally.reset();
                    set_ui_state("processing");
                    break;
                case run::RunState::finished: {
                    run_in_progress = false;
                    // Taken before the idle state empties the log.
                    const QString run_log = log_text->toPlainText();
                    set_ui_state("idle");
                    keep_last_run_log(run_log);
                    end_run(false);
                    break;
                }
                case run::RunState::cancelled: {
                    run_in_progress = false;
                    const QString run_log = log_text->toPlainText();
                    set_ui_state("idle");
                    log_message("--- 処理がキャンセルされました ---\n");
                    keep_last_run_log(run_log + log_text->toPlainText());
                    end_run(true);
                    break;
                }
                }
            },
            [&](const run::EnableOpenFolderMessage& folder) {
                last_output_path = folder.path_utf8;
                run_tally.take_output_folder();
                open_folder_button->setEnabled(true);
            });
    }
    flush_lines();
    // The period runs while a run does; outside one the pump sleeps until the queue wakes it.
    if (run_in_progress || handled)
        pump_timer->start();
}

void Application::wake_pump()
{
    if (!pump_timer->isActive())
        pump_timer->start();
}

void Application::log_message(const std::string& message)
{
    append_to_log(qt(message) + QLatin1Char('\n'));
}

void Application::append_to_log(const QString& text)
{
    // A reader who has scrolled back stays where they are; at the end, the log follows.
    QScrollBar* bar = log_text->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    const int kept = bar->value();
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    bar->setValue(follow ? bar->maximum() : kept);
}

void Application::set_ui_state(const std::string& state)
{
    const bool processing = state == "processing";
    select_files_button->setEnabled(!processing);
    select_folder_button->setEnabled(!processing);
    cancel_button->setEnabled(processing);
    if (!processing)
        show_welcome_view();
}

void Application::request_cancel()
{
    cancel_requested->set();
    // The worker stops only after the document in hand: say at once that it was heard.
    if (run_in_progress && !cancelling) {
        cancelling = true;
        update_status_display();
    }
}

void Application::end_run(bool cancelled)
{
    last_run_label->setText(run_tally.summary(cancelled));
    last_run_label->show();
    if (cancelling) {
        cancelling = false;
        update_status_display();
    }
}

void Application::open_last_output_folder()
{
    if (last_output_path.empty())
        return;
    const auto path = platform::from_utf8(last_output_path);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return;
    // The shell's answer is not shown to the user.
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(qt(platform::to_utf8(path))));
}

double Application::progress_percent() const
{
    return progress_bar->percent();
}

void Application::set_progress(double percent)
{
    progress_bar->set_percent(percent);
}

void Application::keep_last_run_log(const QString& log)
{
    last_run_log = log;
    show_last_log_action->setEnabled(true);
    if (last_run_log_window && last_run_log_window->isVisible())
        last_run_log_window->set_log(last_run_log);
}

} // namespace pixelsieve::app
