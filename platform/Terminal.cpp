/*
 * Sets the console's encoding and input mode, and turns Ctrl-C into a wake-up for a waiting
 * thread. The handler counts the interrupt, runs the stored callback, then sets an event on
 * Windows or writes a byte to a pipe elsewhere. install_interrupt_handler() has to come before the
 * wait, since it creates what the waiter blocks on.
 */
#include "platform/Terminal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pixelsieve::platform {

namespace {

// Touched from the signal handler: both must be lock-free to be safe there.
std::atomic<int> interrupts{0};
std::atomic<InterruptCallback> on_first{nullptr};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<InterruptCallback>::is_always_lock_free);

// What wait_for_interrupt() blocks on: the handler may only make a system call that is safe
// in a signal handler (a write to a pipe) or, on Windows, set an event.
#ifdef _WIN32
HANDLE wake_event = nullptr;
#else
int wake_pipe[2] = {-1, -1};

void write_wake(char byte)
{
    if (wake_pipe[1] < 0)
        return;
    // The signal may land between a failed call and the check of its errno, so the old value is
    // put back after the write.
    const int saved = errno;
    while (::write(wake_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}
#endif

void on_interrupt_signal()
{
    // fetch_add gives the count before this call: 0 for the first Ctrl-C, which goes on, 1 for the
    // second, which ends the process without running exit handlers.
    if (interrupts.fetch_add(1) >= 1)
        _exit(130);
    if (const InterruptCallback callback = on_first.load())
        callback();
#ifdef _WIN32
    if (wake_event)
        SetEvent(wake_event);
#else
    write_wake('i');
#endif
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    on_interrupt_signal();
    return TRUE;
}
#else
void on_interrupt(int)
{
    on_interrupt_signal();
}
#endif

} // namespace

void use_utf8_console()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

bool stderr_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

void use_binary_standard_input()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

unsigned standard_input_codepage()
{
#ifdef _WIN32
    // 0 without a console: a program started detached, or by a service.
    const UINT console = GetConsoleCP();
    return console != 0 ? console : GetACP();
#else
    return 0;
#endif
}

unsigned ansi_codepage()
{
#ifdef _WIN32
    return GetACP();
#else
    return 0;
#endif
}

void install_interrupt_handler(InterruptCallback on_first_interrupt)
{
    // Stored before the handler is registered, so that the first signal already finds its
    // callback.
    on_first.store(on_first_interrupt);
#ifdef _WIN32
    // Manual reset: the event stays set, so a wait that begins after the interrupt returns at
    // once.
    if (!wake_event)
        wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    if (wake_pipe[0] < 0 && ::pipe(wake_pipe) == 0) {
        ::fcntl(wake_pipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(wake_pipe[1], F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool wait_for_interrupt()
{
#ifdef _WIN32
    if (!wake_event)
        return false;
    WaitForSingleObject(wake_event, INFINITE);
    return interrupts.load() > 0;
#else
    if (wake_pipe[0] < 0)
        return false;
    char byte = 0;
    while (::read(wake_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // 'i' comes from the signal handler, 'e' from end_interrupt_wait(); a failed read leaves 0,
    // which also gives false.
    return byte == 'i';
#endif
}

void end_interrupt_wait()
{
#ifdef _WIN32
    if (wake_event)
        SetEvent(wake_event);
#else
    write_wake('e');
#endif
}

} // namespace pixelsieve::platform
