#include "run/MessageQueue.h"

namespace pixelsieve::run {

void MessageQueue::put(RunMessage message)
{
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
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

bool MessageQueue::empty() const
{
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

} // namespace pixelsieve::run
