#pragma once
// The UI thread's side of the message queue: the message pump, which drains the queue and
// tells the window what each run message asks of it, as signals, in the order posted.

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

#include "run/MessageQueue.h"

class QTimer;

namespace pixelsieve::app {

inline constexpr int pump_period_ms = 100;

class RunDisplay : public QObject {
    Q_OBJECT

  public:
    // Drains `queue`, which the window shares with the workers; the queue must not call
    // anyone else when its first message comes (set_on_first_message is this object's).
    explicit RunDisplay(std::shared_ptr<run::MessageQueue> queue, QObject* parent = nullptr);
    ~RunDisplay() override;

    // One pass: every message present, and those posted meanwhile, until the queue is empty;
    // never waits. The pump then runs again after pump_period_ms while a run is in progress or
    // the pass found something; otherwise it sleeps until a message comes to the empty queue.
    void process_message_queue();

    // Set by the window when it starts a worker; cleared here when the pump takes that run's
    // closing state message, before run_ended.
    bool run_in_progress() const { return run_in_progress_; }
    void set_run_in_progress(bool on) { run_in_progress_ = on; }

    // The pump's single-shot timer (for the window's tests and screenshots, which stop it).
    QTimer* pump_timer() const { return pump_timer_; }

  signals:
    // Consecutive "log" messages of one pass, each line without its line feed.
    void log_lines(const QStringList& lines);
    // "progress", and "document_progress" within a document: the bar's percentage.
    void progress(double percent);
    // ("state", "start").
    void run_started();
    // ("state", "finished") or ("state", "cancelled"), after run_in_progress was cleared.
    void run_ended(bool cancelled);
    // "enable_open_folder": the folder (UTF-8) that now holds a document's images.
    void output_folder(const std::string& path_utf8);

  private:
    // Starts the pump if it sleeps: the queue calls it (queued) when a message comes to it
    // empty.
    void wake_pump();

    std::shared_ptr<run::MessageQueue> queue_;
    QTimer* pump_timer_ = nullptr;
    bool run_in_progress_ = false;
};

} // namespace pixelsieve::app
