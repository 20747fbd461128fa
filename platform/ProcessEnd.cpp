/*
 * Builds the platform's program file names and puts a child's end into words; the platforms differ
 * in how a crash is recognised.
 */
#include "platform/ProcessEnd.h"

#include <csignal>
#include <cstdio>

#include <string.h> // strsignal

#include "platform/Utf8Path.h"

namespace pixelsieve::platform {

namespace {

// Pads to eight hex digits, so the text and its NUL take 11 of the 16 bytes. Only the Windows
// branch calls it, hence maybe_unused.
[[maybe_unused]] std::string exception_words(int code)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
    return std::string("crashed (exception ") + hex + ")";
}

} // namespace

std::filesystem::path program_file_name(std::string_view name)
{
#ifdef _WIN32
    return from_utf8(std::string(name) + ".exe");
#else
    return from_utf8(name);
#endif
}

std::string describe_process_end(bool crashed, int code)
{
#ifdef _WIN32
    // An exception's status comes back as the exit code.
    if (crashed || unsigned(code) >= 0xC0000000u)
        return exception_words(code);
#else
    // Here `code` is a signal number; in the last line it is an exit code.
    if (crashed) {
        if (code == SIGABRT)
            return "aborted (signal " + std::to_string(code) + ")";
        return "crashed (signal " + std::to_string(code) + ": " + ::strsignal(code) + ")";
    }
#endif
    return "stopped early (exit code " + std::to_string(code) + ")";
}

} // namespace pixelsieve::platform
