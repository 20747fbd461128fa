#pragma once
// How many threads one document's extraction and conversions may keep busy.

namespace pixelsieve::platform {

// The CPUs this process may run on (its affinity mask), or the value set with
// set_thread_budget(); at least 1.
int thread_budget();

// Fixes thread_budget() at `threads` (1: everything on the calling thread, one image at a
// time); 0 goes back to the affinity mask. For tests and the benchmark driver.
void set_thread_budget(int threads);

} // namespace pixelsieve::platform
