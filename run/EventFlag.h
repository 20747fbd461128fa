#pragma once
// A flag one thread sets and another tests, like Python's threading.Event; a thread that
// waits for other things as well listens to it instead of polling it.

#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

namespace pixelsieve::run {

class EventFlag {
  public:
    class Listening;

    // Sets the flag, then calls every listener (listen()) on this thread. Not in a signal
    // handler: there set_quietly().
    void set()
    {
        set_quietly();
        std::lock_guard lock(listeners_mutex_);
        for (const std::function<void()>& on_set : listeners_)
            on_set();
    }
    // Sets the flag only, safe in a signal handler; listeners hear of it at the next set().
    void set_quietly() { flag_.store(true, std::memory_order_release); }
    void clear() { flag_.store(false, std::memory_order_release); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

    // Calls `on_set` at every set() as long as the returned holder lives (it must not outlive
    // the flag). `on_set` may take the listener's own lock, but must not call listen() or end
    // a Listening of this flag.
    [[nodiscard]] Listening listen(std::function<void()> on_set) const;

  private:
    std::atomic<bool> flag_{false};
    mutable std::mutex listeners_mutex_;
    mutable std::list<std::function<void()>> listeners_;
};

// One listener of an EventFlag, removed when destroyed.
class EventFlag::Listening {
  public:
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    ~Listening()
    {
        std::lock_guard lock(flag_.listeners_mutex_);
        flag_.listeners_.erase(entry_);
    }

  private:
    friend class EventFlag;
    Listening(const EventFlag& flag, std::list<std::function<void()>>::iterator entry)
        : flag_(flag), entry_(entry)
    {
    }
    const EventFlag& flag_;
    std::list<std::function<void()>>::iterator entry_;
};

inline EventFlag::Listening EventFlag::listen(std::function<void()> on_set) const
{
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(on_set));
    return Listening(*this, std::prev(listeners_.end()));
}

} // namespace pixelsieve::run
