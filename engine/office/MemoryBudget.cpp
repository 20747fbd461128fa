/*
 * Counts bytes held against a fixed limit without a lock; a refused take changes nothing, so the
 * caller owes nothing back.
 */
#include "engine/office/MemoryBudget.h"

namespace pixelsieve::engine::office {

MemoryBudget& MemoryBudget::whole_entries()
{
    static MemoryBudget budget(std::uint64_t{256} << 20);
    return budget;
}

bool MemoryBudget::take(std::uint64_t bytes)
{
    std::uint64_t taken = taken_.load(std::memory_order_relaxed);
    do {
        // Subtracting can't wrap while callers give back only what they took; taken + bytes could
        // overflow for a huge request.
        if (bytes > limit_ - taken)
            return false;
    } while (!taken_.compare_exchange_weak(taken, taken + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::give_back(std::uint64_t bytes)
{
    taken_.fetch_sub(bytes, std::memory_order_relaxed);
}

} // namespace pixelsieve::engine::office
