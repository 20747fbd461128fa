/*
 * Runs test work in a forked child, either waited for with its output sent back over a pipe, or
 * left running until killed. Once the body returns, the child leaves through _exit, so exit
 * handlers and unflushed stdio copied from the parent do not run twice. A pid from start_child
 * goes to kill_child.
 */
#include "tests/support/ChildProcess.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pixelsieve::test {

#ifdef _WIN32

ChildOutcome run_in_child(const std::function<std::string()>&, std::optional<std::uintmax_t>)
{
    return {};
}

pid_t start_child(const std::function<void()>&)
{
    return -1;
}

void kill_child(pid_t) {}

#else

ChildOutcome run_in_child(const std::function<std::string()>& body,
                          std::optional<std::uintmax_t> file_size_limit)
{
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(fds[0]);
        if (file_size_limit) {
            std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
            const rlimit limit{rlim_t(*file_size_limit), rlim_t(*file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(90);
        }
        const std::string output = body();
        // A write may take only part of the data: if 4096 of 10000 bytes go through, the next one
        // starts at offset 4096.
        for (std::size_t at = 0; at < output.size();) {
            const ssize_t n = ::write(fds[1], output.data() + at, output.size() - at);
            if (n <= 0)
                ::_exit(91);
            at += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (;;) {
        // Gives 0 once no write end is open, which is why the parent closed its own copy first.
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.output.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    // Reap only after draining the pipe: a child with more output than the pipe holds would block
    // in write while the parent waited.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    return outcome;
}

pid_t start_child(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    return child;
}

void kill_child(pid_t child)
{
    // To kill, 0 means the caller's process group and -1 every process it may signal, so the
    // result of a failed fork must stop here.
    if (child <= 0)
        return;
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

#endif

} // namespace pixelsieve::test
