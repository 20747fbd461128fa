#pragma once
// A flag one thread sets and another tests, like Python's threading.Event without waiting.

#include <atomic>

namespace pixelsieve::run {

class EventFlag {
  public:
    void set() { flag_.store(true, std::memory_order_release); }
    void clear() { flag_.store(false, std::memory_order_release); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> flag_{false};
};

} // namespace pixelsieve::run
