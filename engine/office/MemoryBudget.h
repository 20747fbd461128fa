#pragma once
// Bytes that threads may hold between them, taken and given back without a lock.

#include <atomic>
#include <cstdint>

namespace pixelsieve::engine::office {

class MemoryBudget {
  public:
    // A budget of `limit` bytes, none of them taken.
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // The whole-entry buffers of every unpacking thread of the process, whatever number of
    // documents and threads a run has: 256 MiB.
    static MemoryBudget& whole_entries();

    // Takes `bytes` if that many are left; false (nothing taken) otherwise.
    bool take(std::uint64_t bytes);
    // Gives back bytes taken before.
    void give_back(std::uint64_t bytes);

  private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> taken_{0};
};

} // namespace pixelsieve::engine::office
