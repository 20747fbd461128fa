#pragma once
// Thread-safe, unbounded first-in first-out queue of run messages.
// Adding never blocks on the consumer; taking never waits for a producer, and a reader that
// has nothing else to do waits on the queue instead of polling it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/LogSink.h"
#include "run/RunMessage.h"

namespace pixelsieve::run {

class MessageQueue final : public engine::LogSink {
  public:
    void put(RunMessage message);
    // Adds the "log" message `line`, its line breaks made spaces (one_line).
    void log(std::string line) override;
    // Posts "document_progress" with the percentage `fraction` reaches within the share set
    // by set_document_share, only when it moves the bar forward by a visible step; nothing
    // while no share is set.
    void document_progress(double fraction) override;
    // The run's percentages from `from` to `to` belong to the document in hand; from == to
    // clears it. A share set again starts over from `from`.
    void set_document_share(double from, double to);
    // The oldest message, or nothing when the queue is empty.
    std::optional<RunMessage> try_get();
    // Every message present now, oldest first.
    std::vector<RunMessage> drain();
    bool empty() const;

    // Blocks until a message is present or wake() was called since the last wait ended (a
    // wake is kept until a wait takes it). True when a message is present.
    bool wait();
    // As wait(), giving up after `timeout`.
    bool wait_for(std::chrono::milliseconds timeout);
    // Ends the current or next wait without a message: something else the reader waits for
    // happened (the worker ended).
    void wake();

    // `on_first` is called by put() when the queue held nothing, under the queue's lock, on
    // the putting thread: it must not touch the queue. Empty: nothing is called. Replacing it
    // waits for a call in progress, so an owner that clears it may then go away.
    void set_on_first_message(std::function<void()> on_first);

  private:
    bool wait_until(std::unique_lock<std::mutex>& lock,
                    std::optional<std::chrono::steady_clock::time_point> deadline);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RunMessage> messages_;
    bool woken_ = false;
    std::function<void()> on_first_;
    double share_from_ = 0;
    double share_to_ = 0;
    double share_shown_ = 0; // the last percentage posted within the share
};

} // namespace pixelsieve::run
