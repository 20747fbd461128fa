#pragma once
// Qt's regular expressions on worker threads.

namespace pixelsieve::platform {

// Windows: turns Qt's PCRE2 JIT off for this process (QT_ENABLE_REGEXP_JIT=0). Qt keeps each
// thread's JIT stack in a thread_local whose destructor, in a mingw-w64 DLL, runs after the
// thread's TLS block is freed, and crashes as a worker thread ends. Call it before Qt compiles
// its first pattern (plugin and file-name filters compile some). Elsewhere: does nothing.
void keep_qt_regex_jit_off();

} // namespace pixelsieve::platform
