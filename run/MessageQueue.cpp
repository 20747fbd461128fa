/*
 * Carries a run's messages from the threads that produce them to the one that shows them, in the
 * order they were queued. A consumer can block in wait() or wait_for(), or be told through a
 * callback when the empty queue gets a message, and then takes messages singly or all at once. One
 * mutex guards the messages, the wake flag, the callback and the progress share.
 */
#include "run/MessageQueue.h"

#include <algorithm>
#include <utility>

#include "platform/LongPath.h"

namespace pixelsieve::run {

void MessageQueue::put(RunMessage message)
{
    // Libraries name the files they were given, and those are given in the long form.
    if (auto* log = message.as<LogMessage>())
        log->line = platform::shown_text(std::move(log->line));
    else if (auto* folder = message.as<EnableOpenFolderMessage>())
        folder->path_utf8 = platform::shown_text(std::move(folder->path_utf8));
    {
        std::lock_guard lock(mutex_);
        const bool was_empty = messages_.empty();
        messages_.push_back(std::move(message));
        // Called under the lock, so the callback must not use this queue: it would deadlock.
        // Further messages don't call it until the queue has been emptied.
        if (was_empty && on_first_)
            on_first_();
    }
    changed_.notify_all();
}

std::optional<RunMessage> MessageQueue::try_get()
{
    std::lock_guard lock(mutex_);
    if (messages_.empty())
        return std::nullopt;
    RunMessage front = std::move(messages_.front());
    messages_.pop_front();
    return front;
}

std::vector<RunMessage> MessageQueue::drain()
{
    std::deque<RunMessage> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(messages_);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

void MessageQueue::log(std::string line)
{
    // The extractors' lines: one line each, whatever a library's text held.
    put(RunMessage::log(one_line(line)));
}

void MessageQueue::document_progress(double fraction)
{
    // A tenth of a percent is finer than any bar draws; a document of 100,000 pages must not
    // flood the queue.
    constexpr double step = 0.1;
    {
        std::lock_guard lock(mutex_);
        // No share is set, or nothing is done yet; written as a negation so that NaN stops here
        // too.
        if (share_to_ <= share_from_ || !(fraction > 0))
            return;
        // With a share from 20 to 40, a fraction of 0.5 gives 30, and the next message needs at
        // least 30.1. Fractions above 1 count as 1.
        const double percent = share_from_ + std::min(fraction, 1.0) * (share_to_ - share_from_);
        // Threads of one document may report out of order: never back.
        if (percent < share_shown_ + step)
            return;
        share_shown_ = percent;
        const bool was_empty = messages_.empty();
        messages_.push_back(RunMessage::document_progress(percent));
        if (was_empty && on_first_)
            on_first_();
    }
    changed_.notify_all();
}

void MessageQueue::set_document_share(double from, double to)
{
    std::lock_guard lock(mutex_);
    share_from_ = from;
    share_to_ = to;
    share_shown_ = from;
}

bool MessageQueue::empty() const
{
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

bool MessageQueue::wait()
{
    std::unique_lock lock(mutex_);
    return wait_until(lock, std::nullopt);
}

bool MessageQueue::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return wait_until(lock, std::chrono::steady_clock::now() + timeout);
}

bool MessageQueue::wait_until(std::unique_lock<std::mutex>& lock,
                              std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const auto ready = [this] { return !messages_.empty() || woken_; };
    if (deadline)
        changed_.wait_until(lock, *deadline, ready);
    else
        changed_.wait(lock, ready);
    // A wake() that came before the wait ends it at once, and is used up here. False then means a
    // wake or a timeout with nothing queued.
    woken_ = false;
    return !messages_.empty();
}

void MessageQueue::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void MessageQueue::set_on_first_message(std::function<void()> on_first)
{
    // Declared before the lock, so the old callback is destroyed after the mutex is released, and
    // what it owns may use the queue while going.
    std::function<void()> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(on_first_, std::move(on_first));
}

} // namespace pixelsieve::run
