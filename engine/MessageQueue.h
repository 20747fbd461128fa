#pragma once
// Thread-safe, unbounded first-in first-out queue of run messages.
// Adding never blocks on the consumer; taking never waits for a producer.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/RunMessage.h"

namespace pixelsieve::engine {

class MessageQueue {
  public:
    void put(RunMessage message);
    // The oldest message, or nothing when the queue is empty.
    std::optional<RunMessage> try_get();
    // Every message present now, oldest first.
    std::vector<RunMessage> drain();
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::deque<RunMessage> messages_;
};

} // namespace pixelsieve::engine
