/*
 * Shares a byte budget among threads under one mutex. hold queues callers by ticket, try_hold
 * takes a share only when nobody is queued, and give_back wakes the waiters to test again.
 * MemoryShare ties a share to an object's lifetime.
 */
#include "engine/image/ConversionMemory.h"

#include <algorithm>
#include <utility>

namespace pixelsieve::engine {

ConversionMemory::ConversionMemory(std::uint64_t total) : total_(std::max<std::uint64_t>(total, 1))
{
}

std::uint64_t ConversionMemory::share_of(std::uint64_t bytes) const
{
    // At least 1, so that a 0 from try_hold can only mean refusal.
    return std::clamp<std::uint64_t>(bytes, 1, total_);
}

std::uint64_t ConversionMemory::hold(std::uint64_t bytes)
{
    const std::uint64_t share = share_of(bytes);
    std::unique_lock lock(mutex_);
    // In turn: a large share waiting for the budget to empty is not passed by small ones.
    const std::uint64_t ticket = next_ticket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && held_ + share <= total_; });
    held_ += share;
    ++serving_;
    // The next ticket's holder may fit already, and it sleeps on the same condition as all the
    // others.
    changed_.notify_all();
    return share;
}

std::uint64_t ConversionMemory::try_hold(std::uint64_t bytes)
{
    const std::uint64_t share = share_of(bytes);
    std::lock_guard lock(mutex_);
    // Unequal counters mean someone waits in hold, who must not be overtaken even if these bytes
    // would fit.
    if (serving_ != next_ticket_ || held_ + share > total_)
        return 0;
    held_ += share;
    return share;
}

void ConversionMemory::give_back(std::uint64_t held)
{
    {
        std::lock_guard lock(mutex_);
        // Capped so that the unsigned count can't wrap below zero.
        held_ -= std::min(held, held_);
    }
    changed_.notify_all();
}

std::uint64_t ConversionMemory::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

int ConversionMemory::waiting() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(next_ticket_ - serving_);
}

ConversionMemory& ConversionMemory::for_runs()
{
    static ConversionMemory memory(std::uint64_t{768} << 20);
    return memory;
}

MemoryShare::MemoryShare(MemoryShare&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)), held_(std::exchange(other.held_, 0))
{
}

MemoryShare& MemoryShare::operator=(MemoryShare&& other) noexcept
{
    if (this != &other) {
        // The share held so far goes back to its own budget before the pointer is replaced.
        reset();
        memory_ = std::exchange(other.memory_, nullptr);
        held_ = std::exchange(other.held_, 0);
    }
    return *this;
}

void MemoryShare::reset()
{
    if (memory_ && held_ > 0)
        memory_->give_back(held_);
    memory_ = nullptr;
    held_ = 0;
}

} // namespace pixelsieve::engine
