#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

#include "platform/Terminal.h"

namespace pixelsieve::platform {
namespace {

// Ctrl-C as a signal to this one process is POSIX; Windows sends its event to a whole console.
#ifndef _WIN32
std::atomic<int> first_calls{0};

TEST(Interrupt, AWaitingThreadHearsTheFirstCtrlCOnceItsCallbackRan)
{
    install_interrupt_handler([] { first_calls.fetch_add(1); });
    bool heard = false;
    int calls_seen = -1;
    std::thread waiter([&] {
        heard = wait_for_interrupt();
        calls_seen = first_calls.load();
    });
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    waiter.join();
    EXPECT_TRUE(heard);
    EXPECT_EQ(calls_seen, 1);
}

TEST(Interrupt, EndingTheWaitIsNoCtrlC)
{
    const int before = first_calls.load();
    install_interrupt_handler([] { first_calls.fetch_add(1); });
    bool heard = true;
    std::thread waiter([&] { heard = wait_for_interrupt(); });
    end_interrupt_wait();
    waiter.join();
    EXPECT_FALSE(heard);
    EXPECT_EQ(first_calls.load(), before);
}
#endif

} // namespace
} // namespace pixelsieve::platform
