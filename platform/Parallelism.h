#pragma once
// How many threads one run may keep busy.

namespace pixelsieve::platform {

// The CPUs this process may run on (QThread::idealThreadCount(), which follows the CPU
// affinity mask, so taskset and container limits count); at least 1. A run reads it once and
// hands it to every part that runs in parallel.
int thread_budget();

} // namespace pixelsieve::platform
