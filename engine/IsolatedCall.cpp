/*
 * Runs a piece of work in a forked child and carries its result back through a pipe. The child
 * limits its memory, resets its signal handlers, runs the work, then sends one tag byte followed
 * by the output and exits. The parent reads until end of file or the deadline, kills a child that
 * is late, reaps it, and only then turns tag, exit status and bytes into a result. Without fork()
 * the work is simply called in place.
 */
#include "engine/IsolatedCall.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string.h>

#if defined(__unix__) || defined(__APPLE__)
#define PIXELSIEVE_HAS_FORK 1
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXELSIEVE_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call in
// the #elif itself.
#define PIXELSIEVE_SANITIZER_RUNTIME 1
#endif
#endif

// Under a sanitizer runtime (the fuzzing and test builds) the child must not report its
// crash as the parent's: the crash is the outcome being contained.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace pixelsieve::engine {

namespace {

#ifdef PIXELSIEVE_HAS_FORK

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // A pipe may take only part of the data in one call, so the next write starts after what
        // was accepted.
        data += written;
        size -= std::size_t(written);
    }
}

// Lets the child map at most `budget` bytes beyond what it inherited: a header that claims
// gigabytes then gets a failed allocation instead of the machine's memory. Not under a
// sanitizer, whose shadow memory needs terabytes of address space.
void limit_memory(std::size_t budget)
{
#ifndef PIXELSIEVE_SANITIZER_RUNTIME
    // The first number in statm is the total mapped size in pages; if it can't be read, pages
    // stays 0 and no limit is set.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0)
        return;
    // With 50,000 inherited pages of 4,096 bytes and a budget of 2,147,483,648, the limit is
    // 2,352,283,648 bytes.
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + budget;
    const rlimit address_space{limit, limit};
    ::setrlimit(RLIMIT_AS, &address_space);
#else
    (void)budget;
#endif
}

[[noreturn]] void run_child(const IsolatedWork& work, int fd)
{
    limit_memory(isolated_memory_budget);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(nullptr);
    // The library's crash ends the child plainly, not through a handler of the parent's.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, SIG_DFL);
    std::string output;
    bool ok = false;
    // An exception leaving this function would unwind into the child's copy of the caller and run
    // the parent's code a second time.
    try {
        ok = work(output);
    } catch (...) {
        ok = false;
        output = "the work failed with an exception";
    }
    // Sent even when the output is empty, so the parent can tell an empty result from a child that
    // died before answering.
    const char tag = ok ? '1' : '0';
    write_all(fd, &tag, 1);
    write_all(fd, output.data(), output.size());
    ::close(fd);
    ::_exit(0); // no atexit handlers, no flushing of the parent's buffers
}

std::string how_it_ended(std::string_view library, int status)
{
    if (WIFSIGNALED(status))
        return std::string(library) + " crashed on signal " + std::to_string(WTERMSIG(status)) +
               ": " + ::strsignal(WTERMSIG(status));
    return std::string(library) + " stopped early with exit code " +
           std::to_string(WEXITSTATUS(status));
}

#endif

} // namespace

bool isolated_memory_is_limited()
{
#if defined(PIXELSIEVE_HAS_FORK) && !defined(PIXELSIEVE_SANITIZER_RUNTIME)
    return true;
#else
    return false;
#endif
}

IsolatedResult run_isolated(std::string_view library, const IsolatedWork& work,
                            std::chrono::milliseconds time_limit)
{
    IsolatedResult result;
#ifdef PIXELSIEVE_HAS_FORK
    int fds[2];
    if (::pipe(fds) != 0) {
        result.reason = std::string("no pipe for the child process: ") + std::strerror(errno);
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        result.reason = std::string("no child process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (child == 0) {
        ::close(fds[0]);
        // Does not return, so the code below runs in the parent only.
        run_child(work, fds[1]);
    }
    ::close(fds[1]);

    std::string received;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    char buffer[64 * 1024];
    // Drains the pipe before waiting for the child: a child with more output than the pipe holds
    // would block in write and not exit.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Must be caught before poll, which takes a negative timeout as no timeout.
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd poll_fd{fds[0], POLLIN, 0};
        const int ready = ::poll(&poll_fd, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is end of file, which can arrive only because the parent has closed its own copy of
        // the write end.
        if (count <= 0)
            break;
        received.append(buffer, std::size_t(count));
    }
    ::close(fds[0]);
    if (timed_out)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // Checked before the status, which would otherwise report our own SIGKILL as a crash of the
    // library.
    if (timed_out) {
        result.reason = std::string(library) + " took longer than " +
                        std::to_string(time_limit.count()) + " ms";
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty()) {
        result.reason = how_it_ended(library, status);
        return result;
    }
    // "1abc" gives ok with bytes "abc"; "0bad header" gives a failure with the reason "bad
    // header".
    result.ok = received[0] == '1';
    (result.ok ? result.bytes : result.reason) = received.substr(1);
    return result;
#else
    (void)library;
    (void)time_limit;
    // Neither time_limit nor the memory budget applies on this path.
    std::string output;
    result.ok = work(output);
    (result.ok ? result.bytes : result.reason) = std::move(output);
    return result;
#endif
}

} // namespace pixelsieve::engine
