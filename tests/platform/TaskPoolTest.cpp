#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/TaskPool.h"
#include "platform/ThreadGroup.h"

namespace pixelsieve::platform {
namespace {

using namespace std::chrono_literals;

const std::thread::id main_thread = std::this_thread::get_id();

// `width` subtasks at each of `depth` levels below one task, each level waiting for its own:
// the shape of a run of jobs (documents -> conversions -> PNG bands). Counts the leaves.
void nest(TaskPool& pool, int depth, int width, std::atomic<int>& leaves)
{
    if (depth == 0) {
        ++leaves;
        return;
    }
    TaskGroup group(pool);
    for (int i = 0; i < width; ++i)
        ASSERT_TRUE(
            group.submit([&pool, depth, width, &leaves] { nest(pool, depth - 1, width, leaves); }));
    group.wait();
}

// Every level waits on a pool that its own waits fill: with one thread (or none) only the
// waiters' running of their queued tasks lets the run end.
TEST(TaskPool, NestedWaitsEndOnAnySize)
{
    struct Case {
        int threads;
        int depth;
        int width;
    };
    for (const Case c :
         {Case{0, 3, 3}, Case{1, 3, 3}, Case{1, 5, 2}, Case{2, 4, 3}, Case{4, 3, 4}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, depth " + std::to_string(c.depth));
        std::atomic<int> leaves{0};
        {
            TaskPool pool(c.threads);
            nest(pool, c.depth, c.width, leaves);
            EXPECT_LE(pool.started(), c.threads);
        }
        int expected = 1;
        for (int i = 0; i < c.depth; ++i)
            expected *= c.width;
        EXPECT_EQ(leaves.load(), expected);
    }
}

// A waiter that finds its group's tasks all begun waits for them, not for other groups'.
TEST(TaskPool, WaitDoesNotWaitForOtherGroups)
{
    TaskPool pool(2);
    std::atomic<bool> release{false};
    TaskGroup slow(pool);
    ASSERT_TRUE(slow.submit([&] {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    }));
    TaskGroup quick(pool);
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(quick.submit([&] { ++ran; }));
    quick.wait();
    EXPECT_EQ(ran.load(), 5);
    EXPECT_FALSE(slow.done());
    release = true;
    slow.wait();
    EXPECT_TRUE(slow.done());
}

// A task that waits for work outside its group (a jobs board's worker) must have a thread:
// start() queues it only when one takes it at once.
TEST(TaskPool, StartWantsAThreadAtOnce)
{
    TaskPool pool(1);
    TaskGroup group(pool);
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    ASSERT_TRUE(group.start([&] {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        ++ran;
    }));
    EXPECT_FALSE(group.start([&] { ++ran; }));
    release = true;
    group.wait();
    // The one thread is idle again: it takes the next.
    while (pool.started() == 1 && !group.start([&] { ++ran; }))
        std::this_thread::sleep_for(1ms);
    group.wait();
    EXPECT_EQ(ran.load(), 2);
    TaskPool none(0);
    TaskGroup nowhere(none);
    EXPECT_FALSE(nowhere.start([] {}));
}

// A cancel drops what has not begun at once; what has begun ends on its own, and wait()
// returns as soon as it has.
TEST(TaskPool, CancelDropsTasksNotBegun)
{
    TaskPool pool(1);
    TaskGroup group(pool);
    std::atomic<bool> begun{false};
    std::atomic<bool> release{false};
    std::atomic<int> later{0};
    ASSERT_TRUE(group.submit([&] {
        begun = true;
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    }));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(group.submit([&] { ++later; }));
    while (!begun.load())
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(group.cancel(), 20);
    EXPECT_FALSE(group.run_one());
    release = true;
    group.wait();
    EXPECT_EQ(later.load(), 0);
    EXPECT_TRUE(group.done());
}

// The documents of a run of jobs submit from several threads at once: each task runs once,
// and each submitter's wait covers its own.
TEST(TaskPool, TasksFromSeveralSubmitters)
{
    TaskPool pool(3);
    constexpr int kSubmitters = 6, kTasks = 200;
    std::vector<std::atomic<int>> runs(kSubmitters * kTasks);
    std::atomic<int> wrong{0};
    {
        ThreadGroup submitters;
        for (int s = 0; s < kSubmitters; ++s)
            ASSERT_TRUE(submitters.start([&, s] {
                TaskGroup group(pool);
                for (int t = 0; t < kTasks; ++t)
                    if (!group.submit([&, s, t] { ++runs[s * kTasks + t]; }))
                        ++wrong;
                group.wait();
                for (int t = 0; t < kTasks; ++t)
                    if (runs[s * kTasks + t].load() != 1)
                        ++wrong;
            }));
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(pool.started(), 3);
}

// Counts the pool threads that have ended: its destructor runs as its thread exits.
std::atomic<int> threads_ended{0};
struct ThreadEnd {
    bool used = false;
    ~ThreadEnd()
    {
        if (used)
            ++threads_ended;
    }
};
thread_local ThreadEnd thread_end;

// A wait covers the tasks that the group's tasks add meanwhile, and the pool's end joins
// every thread it started; its tasks see their pool as current(), other threads none unless
// a Use installs it.
TEST(TaskPool, ShutdownJoinsEverything)
{
    std::atomic<int> ran{0};
    std::atomic<int> saw_pool{0};
    std::atomic<int> on_threads{0};
    std::mutex ids_lock;
    std::set<std::thread::id> ids;
    threads_ended = 0;
    {
        TaskPool pool(3);
        EXPECT_EQ(TaskPool::current(), nullptr);
        {
            TaskPool::Use use(&pool);
            EXPECT_EQ(TaskPool::current(), &pool);
        }
        EXPECT_EQ(TaskPool::current(), nullptr);
        TaskGroup group(pool);
        const std::function<void(int)> task = [&](int more) {
            std::this_thread::sleep_for(2ms);
            if (std::this_thread::get_id() != main_thread) {
                ++on_threads;
                thread_end.used = true;
                std::lock_guard lock(ids_lock);
                ids.insert(std::this_thread::get_id());
            }
            saw_pool += TaskPool::current() == &pool ? 1 : 0;
            for (int i = 0; i < more; ++i)
                group.submit([&task] { task(0); });
            ++ran;
        };
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(group.submit([&task] { task(3); }));
        group.wait();
        EXPECT_EQ(ran.load(), 16);
        EXPECT_EQ(saw_pool.load(), on_threads.load());
        EXPECT_LE(pool.started(), 3);
    }
    EXPECT_EQ(threads_ended.load(), static_cast<int>(ids.size()));
}

// A task that throws is counted for its group on its own thread; the pool's thread goes on
// with the next task.
TEST(TaskPool, WhatATaskThrowsStaysOnItsThread)
{
    TaskPool pool(1);
    TaskGroup group(pool);
    std::atomic<int> ran{0};
    ASSERT_TRUE(group.submit([] { throw std::runtime_error("broken picture"); }));
    ASSERT_TRUE(group.submit([&] { ++ran; }));
    ASSERT_TRUE(group.submit([] { throw 7; }));
    ASSERT_TRUE(group.submit([&] { ++ran; }));
    EXPECT_NO_THROW(group.wait());
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(group.threw(), 2);
    EXPECT_EQ(pool.started(), 1);
}

} // namespace
} // namespace pixelsieve::platform
