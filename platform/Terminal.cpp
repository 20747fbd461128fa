#include "platform/Terminal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <shellapi.h> // after windows.h, which it needs
#else
#include <csignal>
#include <unistd.h>
#endif

namespace pixelsieve::platform {

namespace {

// Touched from the signal handler: both must be lock-free to be safe there.
std::atomic<int> interrupts{0};
engine::EventFlag cancel_requested;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (interrupts.fetch_add(1) >= 1)
        _exit(130);
    cancel_requested.set();
    return TRUE;
}
#else
void on_interrupt(int)
{
    if (interrupts.fetch_add(1) >= 1)
        _exit(130);
    cancel_requested.set();
}
#endif

} // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
#ifdef _WIN32
    // argv holds the ANSI code page there; the wide command line holds every name intact.
    (void)argc;
    (void)argv;
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 0; i < count; ++i) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
        if (bytes > 1)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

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

const engine::EventFlag& install_interrupt_handler()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
#endif
    return cancel_requested;
}

} // namespace pixelsieve::platform
