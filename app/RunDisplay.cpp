#include "app/RunDisplay.h"

#include <QTimer>

#include <utility>

namespace pixelsieve::app {

RunDisplay::RunDisplay(std::shared_ptr<run::MessageQueue> queue, QObject* parent)
    : QObject(parent), queue_(std::move(queue)), pump_timer_(new QTimer(this))
{
    pump_timer_->setSingleShot(true);
    pump_timer_->setInterval(pump_period_ms);
    connect(pump_timer_, &QTimer::timeout, this, &RunDisplay::process_message_queue);
    queue_->set_on_first_message(
        [this] { QMetaObject::invokeMethod(this, &RunDisplay::wake_pump, Qt::QueuedConnection); });
}

RunDisplay::~RunDisplay()
{
    // A worker may outlive the window and still post.
    queue_->set_on_first_message(nullptr);
}

void RunDisplay::process_message_queue()
{
    // Consecutive log lines go to the window as one batch: a burst of thousands of lines
    // would otherwise lay out and scroll the log once per line. Pending lines are sent before
    // any other message is handled, so the order stays as posted.
    QStringList pending_lines;
    bool handled = false;
    const auto flush_lines = [&] {
        if (!pending_lines.isEmpty())
            emit log_lines(pending_lines);
        pending_lines.clear();
    };
    while (auto message = queue_->try_get()) {
        handled = true;
        if (const auto* log = message->as<run::LogMessage>()) {
            pending_lines.append(QString::fromStdString(log->line));
            continue;
        }
        flush_lines();
        message->visit(
            [](const run::LogMessage&) {},
            [&](const run::ProgressMessage& m) { emit progress(m.percent); },
            [&](const run::DocumentProgressMessage& m) { emit progress(m.percent); },
            [&](const run::StateMessage& m) {
                if (m.state == run::RunState::start) {
                    emit run_started();
                    return;
                }
                run_in_progress_ = false;
                emit run_ended(m.state == run::RunState::cancelled);
            },
            [&](const run::EnableOpenFolderMessage& m) { emit output_folder(m.path_utf8); });
    }
    flush_lines();
    // The period runs while a run does; outside one the pump sleeps until the queue wakes it.
    if (run_in_progress_ || handled)
        pump_timer_->start();
}

void RunDisplay::wake_pump()
{
    if (!pump_timer_->isActive())
        pump_timer_->start();
}

} // namespace pixelsieve::app
