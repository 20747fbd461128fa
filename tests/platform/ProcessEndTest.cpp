// How a child program is named and how its end is told, per platform.

#include <string>

#include <gtest/gtest.h>

#include "platform/ProcessEnd.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::platform {
namespace {

TEST(ProcessEnd, ProgramFileName)
{
#ifdef _WIN32
    EXPECT_EQ(to_utf8(program_file_name("pixelsieve-decoder")), "pixelsieve-decoder.exe");
#else
    EXPECT_EQ(to_utf8(program_file_name("pixelsieve-decoder")), "pixelsieve-decoder");
#endif
}

struct EndCase {
    const char* name;
    bool crashed;
    int code;
    std::string posix;   // the words on Linux
    std::string windows; // the words on Windows
};

TEST(ProcessEnd, Words)
{
    const EndCase cases[] = {
        {"exit_code", false, 3, "stopped early (exit code 3)", "stopped early (exit code 3)"},
        {"abort", true, 6, "aborted (signal 6)", "crashed (exception 0x00000006)"},
        // An access violation comes back on Windows as the exit code.
        {"access_violation", false, int(0xC0000005u), "stopped early (exit code -1073741819)",
         "crashed (exception 0xC0000005)"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        EXPECT_EQ(describe_process_end(c.crashed, c.code), c.windows);
#else
        EXPECT_EQ(describe_process_end(c.crashed, c.code), c.posix);
#endif
    }
#ifndef _WIN32
    EXPECT_TRUE(describe_process_end(true, 11).starts_with("crashed (signal 11: "));
#endif
}

} // namespace
} // namespace pixelsieve::platform
