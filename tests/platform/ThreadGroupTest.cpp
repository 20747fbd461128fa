#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ThreadGroup.h"

namespace pixelsieve::platform {
namespace {

using namespace std::chrono_literals;

// The desktop program ends by joining its runs: each must finish its list first.
TEST(ThreadGroup, JoinAllWaitsForEveryBody)
{
    ThreadGroup group;
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(group.start([&] {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms);
            ++finished;
        }));
    EXPECT_EQ(group.running(), 3);
    release = true;
    group.join_all();
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(group.running(), 0);
    EXPECT_EQ(group.size(), 0);
}

// A window starts one run after another: the threads of ended runs don't pile up.
TEST(ThreadGroup, StartJoinsWhatHasEnded)
{
    ThreadGroup group;
    std::atomic<int> ended{0};
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(group.start([&] { ++ended; }));
        while (ended.load() <= i)
            std::this_thread::sleep_for(1ms);
    }
    // Only the last can still be unjoined (it may not have marked itself done yet), and one
    // more whose body returned just before the last started.
    EXPECT_LE(group.size(), 2);
    group.join_all();
    EXPECT_EQ(ended.load(), 50);
}

// A body may start another: the CLI's worker and the conversions nest.
TEST(ThreadGroup, JoinAllWaitsForBodiesStartedMeanwhile)
{
    ThreadGroup group;
    std::atomic<bool> inner_ran{false};
    ASSERT_TRUE(group.start([&] {
        std::this_thread::sleep_for(10ms);
        group.start([&] {
            std::this_thread::sleep_for(20ms);
            inner_ran = true;
        });
    }));
    group.join_all();
    EXPECT_TRUE(inner_ran.load());
}

// The destructor joins: a group that leaves scope never leaves a joinable thread behind.
TEST(ThreadGroup, DestructionJoins)
{
    std::atomic<bool> ran{false};
    {
        ThreadGroup group;
        ASSERT_TRUE(group.start([&] {
            std::this_thread::sleep_for(20ms);
            ran = true;
        }));
    }
    EXPECT_TRUE(ran.load());
}

} // namespace
} // namespace pixelsieve::platform
