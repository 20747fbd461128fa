#pragma once
// What a program does on its main thread before any other thread exists.

namespace pixelsieve::platform {

// Call first in main(), before any thread starts. Reads the time zone once (TZ), makes this
// thread Qt's main thread (Qt takes the first thread that touches it, and its image plugins
// keep that thread's record: a worker that did so and ended first would leave them a freed
// record to release at exit) and, on Windows, turns Qt's regex JIT off before Qt compiles its
// first pattern. It changes the environment, so no other thread may be running. Never fails.
void set_up_process();

} // namespace pixelsieve::platform
