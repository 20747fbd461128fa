// run_isolated: the child's bytes come back; its crash, early exit or endless loop is a failure
// of that call only.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "engine/IsolatedCall.h"

namespace pixelsieve::engine {
namespace {

using namespace std::chrono_literals;

TEST(IsolatedCall, HandsBackTheBytesOrTheReason)
{
    const std::string big(3 << 20, 'x'); // more than a pipe holds at once
    const IsolatedResult done = run_isolated(
        "libtest",
        [&](std::string& out) {
            out = big;
            return true;
        },
        20s);
    EXPECT_TRUE(done.ok) << done.reason;
    EXPECT_EQ(done.bytes, big);

    const IsolatedResult refused = run_isolated(
        "libtest",
        [](std::string& out) {
            out = "not a metafile";
            return false;
        },
        20s);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, "not a metafile");
}

#if defined(__unix__)
// The parent's state is the child's copy: whatever the work does stays there.
TEST(IsolatedCall, ACrashEndsTheChildOnly)
{
    const IsolatedResult crashed = run_isolated(
        "libtest",
        [](std::string&) {
            std::raise(SIGFPE);
            return true;
        },
        20s);
    EXPECT_FALSE(crashed.ok);
    EXPECT_NE(crashed.reason.find("libtest crashed on signal 8: "), std::string::npos)
        << crashed.reason;

    const IsolatedResult exited = run_isolated(
        "libtest",
        [](std::string&) {
            std::_Exit(3);
            return true;
        },
        20s);
    EXPECT_FALSE(exited.ok);
    EXPECT_NE(exited.reason.find("libtest stopped early with exit code 3"), std::string::npos)
        << exited.reason;
}

TEST(IsolatedCall, AHangIsCutOffAtTheTimeLimit)
{
    const IsolatedResult hung = run_isolated(
        "libtest",
        [](std::string&) {
            for (;;)
                ::pause();
            return true;
        },
        300ms);
    EXPECT_FALSE(hung.ok);
    EXPECT_EQ(hung.reason, "libtest took longer than 300 ms");
}

TEST(IsolatedCall, TheChildGetsNoMoreMemoryThanItsBudget)
{
    if (!isolated_memory_is_limited())
        GTEST_SKIP() << "a sanitizer runtime needs the address space";
    const IsolatedResult asked = run_isolated(
        "libtest",
        [](std::string& out) {
            // Through a volatile pointer, so that the compiler can't drop the allocation.
            void* (*volatile allocate)(std::size_t) = std::malloc;
            void* memory = allocate(isolated_memory_budget * 4);
            out = memory ? "granted" : "refused";
            std::free(memory);
            return true;
        },
        20s);
    EXPECT_TRUE(asked.ok) << asked.reason;
    EXPECT_EQ(asked.bytes, "refused");
}
#endif

} // namespace
} // namespace pixelsieve::engine
