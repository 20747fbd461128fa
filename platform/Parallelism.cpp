#include "platform/Parallelism.h"

#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace pixelsieve::platform {

namespace {

std::atomic<int> fixed_budget{0};

int available_cpus()
{
#if defined(__linux__)
    // Follows taskset and container limits, which hardware_concurrency() ignores.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace

int thread_budget()
{
    const int fixed = fixed_budget.load();
    return fixed > 0 ? fixed : available_cpus();
}

void set_thread_budget(int threads)
{
    fixed_budget.store(threads > 0 ? threads : 0);
}

} // namespace pixelsieve::platform
