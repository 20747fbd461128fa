#pragma once
// The memory that the conversions of a run may hold at once, shared by all its documents.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pixelsieve::engine {

// A budget of bytes that conversions hold while they decode and encode: one that does not fit
// waits until enough is given back, never fails. The calls are virtual so that the imaging
// module, which carries its own copy of the core's code, calls the run's own. Thread-safe; a
// thread holds at most one share at a time (so that no two wait for each other).
class ConversionMemory {
  public:
    // A budget of `total` bytes (at least 1).
    explicit ConversionMemory(std::uint64_t total);
    virtual ~ConversionMemory() = default;
    ConversionMemory(const ConversionMemory&) = delete;
    ConversionMemory& operator=(const ConversionMemory&) = delete;

    // Waits until `bytes` fit beside what is held and every earlier waiter has been served,
    // then holds them. More than the whole budget waits until nothing is held and then holds
    // all of it, so that such a picture runs alone. Returns the bytes held, for give_back().
    virtual std::uint64_t hold(std::uint64_t bytes);
    // hold() when it would not wait; else 0, holding nothing.
    virtual std::uint64_t try_hold(std::uint64_t bytes);
    // Gives back `held`, as hold() or try_hold() returned it.
    virtual void give_back(std::uint64_t held);

    std::uint64_t total() const { return total_; }
    // Bytes held now, and callers waiting in hold() now (for tests).
    std::uint64_t held() const;
    int waiting() const;

    // The budget of the conversions of this process's runs (the window runs one at a time,
    // the command line one per process): 768 MiB, which keeps a document of large pictures
    // under 1 GiB on any number of cores.
    static ConversionMemory& for_runs();

  private:
    std::uint64_t share_of(std::uint64_t bytes) const;

    const std::uint64_t total_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::uint64_t next_ticket_ = 0; // the ticket the next waiter draws
    std::uint64_t serving_ = 0;     // the ticket whose turn it is
};

// One share of a ConversionMemory, given back when it goes (or none, when made empty).
class MemoryShare {
  public:
    MemoryShare() = default;
    MemoryShare(ConversionMemory* memory, std::uint64_t held) : memory_(memory), held_(held) {}
    ~MemoryShare() { reset(); }
    MemoryShare(MemoryShare&& other) noexcept;
    MemoryShare& operator=(MemoryShare&& other) noexcept;
    MemoryShare(const MemoryShare&) = delete;
    MemoryShare& operator=(const MemoryShare&) = delete;

    std::uint64_t bytes() const { return held_; }
    void reset();

  private:
    ConversionMemory* memory_ = nullptr;
    std::uint64_t held_ = 0;
};

} // namespace pixelsieve::engine
