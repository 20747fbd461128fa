#include "run/MessageQueue.h"

#include "platform/LongPath.h"

namespace pixelsieve::run {

void MessageQueue::put(RunMessage message)
{
    // Libraries name the files they were given, and those are given in the long form.
    if (message.has_text())
        message.data = platform::shown_text(std::move(std::get<std::string>(message.data)));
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
