#pragma once
// Thread-safe, unbounded first-in first-out queue of run messages.
// Adding never blocks on the consumer; taking never waits for a producer.

#include <deque>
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
    // The oldest message, or nothing when the queue is empty.
    std::optional<RunMessage> try_get();
    // Every message present now, oldest first.
    std::vector<RunMessage> drain();
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::deque<RunMessage> messages_;
};

} // namespace pixelsieve::run
