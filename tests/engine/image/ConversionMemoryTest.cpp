/*
 * Checks the memory budget that image conversions share: hold() waits until a share fits,
 * try_hold() answers 0 instead of waiting, and give_back() lets waiting callers go on. The first
 * tests call the budget directly from a few threads, the last two through convert_image. Where a
 * test needs a caller to be blocked, it watches waiting() rather than trust a fixed sleep. What is
 * given back must be the amount that was granted, which can be less than the amount asked for.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image/ConversionMemory.h"
#include "engine/image/ImageConversion.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Until `memory` has `count` callers waiting in hold(), or `done` (which must not be).
void until_waiting(const ConversionMemory& memory, int count, const std::atomic<bool>& done)
{
    // `done` ends the loop when the call got through without waiting, so the check that follows
    // fails instead of the test hanging.
    while (memory.waiting() < count && !done.load())
        std::this_thread::sleep_for(1ms);
}

TEST(ConversionMemory, AShareThatDoesNotFitWaitsForTheGiveBack)
{
    ConversionMemory memory(100);
    const std::uint64_t first = memory.hold(60);
    EXPECT_EQ(first, 60u);
    // 60 + 50 is over 100 and is refused at once; 60 + 40 is exactly 100 and still fits.
    EXPECT_EQ(memory.try_hold(50), 0u);
    EXPECT_EQ(memory.try_hold(40), 40u);
    memory.give_back(40);

    std::atomic<bool> held{false};
    std::thread second([&] {
        memory.hold(50);
        held = true;
    });
    until_waiting(memory, 1, held);
    EXPECT_FALSE(held.load());
    // Has to come before the join: the second thread can't end while these 60 are held.
    memory.give_back(first);
    second.join();
    EXPECT_TRUE(held.load());
    EXPECT_EQ(memory.held(), 50u);
}

// A picture larger than the whole budget waits until nothing is held, then runs alone; small
// ones that come meanwhile do not pass it.
TEST(ConversionMemory, MoreThanTheWholeBudgetRunsAlone)
{
    ConversionMemory memory(100);
    const std::uint64_t small = memory.hold(10);
    std::atomic<std::uint64_t> big{0};
    std::atomic<bool> large_held{false};
    std::thread large([&] {
        big = memory.hold(500);
        large_held = true;
    });
    until_waiting(memory, 1, large_held);
    EXPECT_FALSE(large_held.load());
    // 10 + 5 would fit easily. It is refused because the large share is already waiting, and a
    // stream of small ones could otherwise hold it off forever.
    EXPECT_EQ(memory.try_hold(5), 0u) << "passed a waiting share";
    memory.give_back(small);
    large.join();
    // Asked for 500, granted 100: a share is cut down to the whole budget.
    EXPECT_EQ(big.load(), 100u);
    EXPECT_EQ(memory.held(), 100u);

    std::atomic<bool> after{false};
    std::thread next([&] {
        memory.give_back(memory.hold(1));
        after = true;
    });
    until_waiting(memory, 1, after);
    EXPECT_FALSE(after.load());
    // Gives back the 100 granted, not the 500 asked for. Only then does the single byte of the
    // next thread fit.
    memory.give_back(big);
    next.join();
    EXPECT_EQ(memory.held(), 0u);
}

// Threads that each hold one share at a time, of any size, all get through, and together
// never hold more than the budget.
TEST(ConversionMemory, ManyHoldersNeverDeadlockNorOverrun)
{
    ConversionMemory memory(100);
    std::atomic<bool> overrun{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Seeded with the thread's number, so each run asks for the same sizes; only the
            // interleaving differs.
            std::mt19937 random(t);
            for (int i = 0; i < 300; ++i) {
                // From 1 to 160, so some requests are larger than the whole budget and have to run
                // alone.
                const std::uint64_t bytes = 1 + random() % 160;
                // The share gives its amount back at the end of each turn, before the thread asks
                // again. A thread that kept one share while waiting for another could block the
                // rest for good. try_hold() may have granted 0 here.
                MemoryShare share(&memory,
                                  i % 3 == 0 ? memory.try_hold(bytes) : memory.hold(bytes));
                if (memory.held() > memory.total())
                    overrun = true;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overrun.load());
    EXPECT_EQ(memory.held(), 0u);
    EXPECT_EQ(memory.waiting(), 0);
}

// A conversion that finds the budget spent waits for it, and then converts.
TEST(ConversionMemory, AConversionWaitsForTheBudgetRatherThanFail)
{
    test::TempDir temp;
    ConversionMemory memory(std::uint64_t{64} << 20);
    const std::uint64_t everything = memory.hold(memory.total());
    ASSERT_TRUE(test::write_bytes(temp / "p.png", test::png_bytes(300, 200)));
    std::atomic<bool> done{false};
    std::optional<std::string> failure;
    std::thread conversion([&] {
        failure = convert_image(ConversionTask{temp / "p.png", {}, {}}, ConversionFormat::jpeg, 2,
                                &memory);
        done = true;
    });
    // Shows that the conversion really reached hold() and is blocked there, not merely slow to
    // start.
    until_waiting(memory, 1, done);
    EXPECT_FALSE(done.load());
    memory.give_back(everything);
    conversion.join();
    // The thread writes `failure` and the join comes before this read, so no lock is needed. An
    // empty optional means success.
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(temp / "p.jpeg"));
    EXPECT_EQ(memory.held(), 0u);
}

// A budget smaller than any picture: conversions at once take their turns, none fails.
TEST(ConversionMemory, PicturesLargerThanTheBudgetConvertInTurn)
{
    test::TempDir temp;
    // Each share is cut down to this one byte, so whichever conversion holds it keeps the others
    // waiting.
    ConversionMemory memory(1);
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> failures(4);
    for (int i = 0; i < 4; ++i) {
        const fs::path source = temp / ("p" + std::to_string(i) + ".png");
        ASSERT_TRUE(test::write_bytes(source, test::png_bytes(300, 200, {0, 0, 255, 255})));
        // i and source are copied because they change or end with each turn of the loop. Each
        // thread writes only its own element of failures, which has its full size before the first
        // thread starts.
        threads.emplace_back([&, i, source] {
            failures[i] =
                convert_image(ConversionTask{source, {}, {}},
                              i % 2 ? ConversionFormat::jpeg : ConversionFormat::png, 2, &memory);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(failures[i], std::nullopt) << i;
    EXPECT_EQ(memory.held(), 0u);
    EXPECT_TRUE(fs::is_regular_file(temp / "p0.png"));
    EXPECT_TRUE(fs::is_regular_file(temp / "p1.jpeg"));
}

} // namespace
} // namespace pixelsieve::engine
