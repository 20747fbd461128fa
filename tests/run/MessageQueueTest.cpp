/*
 * Checks that messages put by several threads come out complete and in each producer's order, that
 * an event flag can be set and cleared, and that the queue serves as the engine's log sink.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "run/EventFlag.h"
#include "run/MessageQueue.h"

namespace pixelsieve::run {
namespace {

TEST(MessageQueue, KeepsOrderAcrossProducersAndNeverWaits)
{
    MessageQueue queue;
    EXPECT_FALSE(queue.try_get().has_value());
    constexpr int per_thread = 5000;
    std::thread a([&] {
        for (int i = 0; i < per_thread; ++i)
            queue.put(RunMessage::progress(i));
    });
    std::thread b([&] {
        for (int i = 0; i < per_thread; ++i)
            queue.put(RunMessage::log(std::to_string(i)));
    });
    a.join();
    b.join();
    const auto all = queue.drain();
    ASSERT_EQ(all.size(), 2u * per_thread);
    // The two producers may interleave freely, so only the order within each is fixed. A counter
    // for each type catches a lost, repeated or swapped message.
    int next_number = 0, next_text = 0;
    for (const auto& m : all) {
        if (m.msg_type == "progress")
            EXPECT_EQ(m.number(), next_number++);
        else
            EXPECT_EQ(m.text(), std::to_string(next_text++));
    }
    EXPECT_TRUE(queue.empty());
}

TEST(EventFlag, SetClearTest)
{
    EventFlag flag;
    EXPECT_FALSE(flag.is_set());
    flag.set();
    EXPECT_TRUE(flag.is_set());
    flag.clear();
    EXPECT_FALSE(flag.is_set());
}

TEST(MessageQueue, ALogLineIsALogMessage)
{
    MessageQueue queue;
    // Logging goes through the base reference, the way engine code sees the queue.
    engine::LogSink& sink = queue;
    sink.log("  -> failed");
    EXPECT_EQ(queue.drain(), std::vector{RunMessage::log("  -> failed")});
}

} // namespace
} // namespace pixelsieve::run
