#pragma once
// Running crash-prone library code (the metafile libraries) in a child process, so that a
// damaged file that makes the library divide by zero or loop costs one conversion, not the run.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pixelsieve::engine {

// What the child may allocate beyond what it inherits (Linux, outside sanitizer builds).
inline constexpr std::size_t isolated_memory_budget = std::size_t(2) << 30;

// False where the budget can't be kept: no fork(), or a sanitizer build.
bool isolated_memory_is_limited();

struct IsolatedResult {
    bool ok = false;
    std::string bytes;  // what the work produced, when ok
    std::string reason; // the work's own reason, or how the child ended, when not ok
};

// The work: true with `output` set to the result bytes, or false with `output` set to the
// reason. It must not touch threads or locks of the calling process (the child has none of
// its other threads), only compute and allocate.
using IsolatedWork = std::function<bool(std::string& output)>;

// Runs `work` in a forked child and hands back its bytes. The child may allocate
// isolated_memory_budget and is killed after `time_limit`; a child that dies on a signal or exits
// early gives a failure that says so, naming `library` ("libwmf crashed on signal 8: Floating point
// exception"). Where there is no fork() the work runs in this thread. Never throws except
// std::bad_alloc.
IsolatedResult run_isolated(std::string_view library, const IsolatedWork& work,
                            std::chrono::milliseconds time_limit);

} // namespace pixelsieve::engine
