#pragma once
// Work in a forked child, for fault tests: a file-size limit that makes writes fail midway as on
// a full disk, or a kill at an arbitrary moment. POSIX only: elsewhere no child is started and
// the tests that need one skip (PIXELSIEVE_SKIP_WITHOUT_FORK).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace pixelsieve::test {

// Whether run_in_child and start_child can start a child here.
#ifdef _WIN32
inline constexpr bool children_can_fork = false;
#else
inline constexpr bool children_can_fork = true;
#endif

// Ends the running test as skipped where there is no fork() and no file-size limit.
#define PIXELSIEVE_SKIP_WITHOUT_FORK()                                                             \
    if (!::pixelsieve::test::children_can_fork)                                                    \
    GTEST_SKIP() << "needs a forked child with a file-size limit (POSIX fork and setrlimit)"

struct ChildOutcome {
    bool exited = false; // ended through _exit, not by a signal
    int exit_code = -1;
    std::string output; // what the body returned
};

// Runs `body` in a child; with `file_size_limit`, no file can grow beyond that many bytes there
// (writes fail with EFBIG, the way they fail with ENOSPC on a full disk). Waits for the child.
// Without fork(): runs nothing and returns an outcome with exited false.
ChildOutcome run_in_child(const std::function<std::string()>& body,
                          std::optional<std::uintmax_t> file_size_limit = std::nullopt);

// Starts `body` in a child and returns at once; the child ends when the body returns.
// Without fork(): runs nothing and returns -1.
pid_t start_child(const std::function<void()>& body);
// Kills the child with SIGKILL and reaps it.
void kill_child(pid_t child);

} // namespace pixelsieve::test
