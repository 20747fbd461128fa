/*
 * Checks the queue that hands run messages from producing threads to a reader, and the flag that
 * calls its listeners when it is set. Producers go through put, log or document_progress; the
 * reader takes messages with try_get or drain, after blocking in wait or wait_for if it likes. A
 * wait answers whether a message is there and takes none, so false means a timeout or a bare wake.
 * Where several threads put, order is asserted within one producer only, because the scheduler
 * decides how producers interleave.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run/EventFlag.h"
#include "run/MessageQueue.h"

namespace pixelsieve::run {
namespace {

TEST(MessageQueue, KeepsOrderAcrossProducersAndNeverWaits)
{
    MessageQueue queue;
    // Nobody has put anything yet, so a try_get that blocked would hang the test here.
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
    // One counter for each producer: progress numbers come only from a, log lines only from b. Any
    // interleaving passes, but a message lost, doubled or out of order within its producer puts
    // that counter out of step.
    int next_number = 0, next_text = 0;
    for (const auto& m : all) {
        if (const auto* progress = m.as<ProgressMessage>())
            EXPECT_EQ(progress->percent, next_number++);
        else
            EXPECT_EQ(std::get<LogMessage>(m.content).line, std::to_string(next_text++));
    }
    EXPECT_TRUE(queue.empty());
}

// The bar within a document: forward only, in visible steps, inside the document's share.
TEST(MessageQueue, DocumentProgressStaysForwardWithinTheShare)
{
    struct Case {
        const char* name;
        double from, to;
        std::vector<double> fractions;
        // Percents of the whole run: from + (to - from) * fraction, so 0.2 of a share from 25 to
        // 50 posts 30.
        std::vector<double> posted;
    };
    // In the tenth-of-a-percent row, 0.001 would move the bar to 0.01 and 0.5001 from 5 to 5.001,
    // so both are dropped, while 0.52 reaches 5.2. Past the end, 2.0 is held at 100, and 3.0 then
    // gives 100 again, which is no step forward.
    const std::vector<Case> cases{
        {"no share set", 0, 0, {0.5, 1.0}, {}},
        {"within the share", 25, 50, {0.2, 0.6, 1.0}, {30, 40, 50}},
        {"back or in place is dropped", 25, 50, {0.6, 0.2, 0.6, 0.8}, {40, 45}},
        {"steps under a tenth of a percent", 0, 10, {0.001, 0.5, 0.5001, 0.52}, {5, 5.2}},
        {"beyond the document's end stays at it", 50, 100, {2.0, 3.0}, {100}},
        {"nothing or nonsense", 0, 100, {0.0, -1.0, std::nan("")}, {}},
    };
    for (const Case& c : cases) {
        MessageQueue queue;
        queue.set_document_share(c.from, c.to);
        for (double fraction : c.fractions)
            queue.document_progress(fraction);
        std::vector<double> posted;
        for (const RunMessage& message : queue.drain()) {
            EXPECT_EQ(kind_text(message), "document_progress") << c.name;
            const auto* progress = message.as<DocumentProgressMessage>();
            // A message of another kind counts as 0.0, which no case expects, so it fails by value
            // instead of dereferencing null.
            posted.push_back(progress ? progress->percent : 0.0);
        }
        ASSERT_EQ(posted.size(), c.posted.size()) << c.name;
        for (std::size_t i = 0; i < posted.size(); ++i)
            EXPECT_NEAR(posted[i], c.posted[i], 1e-9) << c.name;
    }
    // A new share starts over; a cleared one posts nothing.
    MessageQueue queue;
    queue.set_document_share(0, 50);
    queue.document_progress(1.0);
    queue.set_document_share(50, 100);
    queue.document_progress(0.5);
    queue.set_document_share(0, 0);
    queue.document_progress(1.0);
    const auto all = queue.drain();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::get<DocumentProgressMessage>(all[0].content).percent, 50.0);
    EXPECT_EQ(std::get<DocumentProgressMessage>(all[1].content).percent, 75.0);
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
    // Logged through the base interface, as code that knows only the sink does; the leading spaces
    // must survive.
    engine::LogSink& sink = queue;
    sink.log("  -> failed");
    EXPECT_EQ(queue.drain(), std::vector{RunMessage::log("  -> failed")});
}

TEST(MessageQueue, AWaitingReaderWakesWhenAMessageIsPut)
{
    MessageQueue queue;
    std::atomic<bool> woke{false};
    std::thread reader([&] {
        // The put below may come before or after this wait begins, and it has to return true
        // either way.
        EXPECT_TRUE(queue.wait());
        woke = true;
    });
    queue.put(RunMessage::log("a"));
    reader.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(queue.drain(), std::vector{RunMessage::log("a")});
}

TEST(MessageQueue, AWaitEndsOnItsTimeoutOrAWakeWithoutAMessage)
{
    MessageQueue queue;
    EXPECT_FALSE(queue.wait_for(std::chrono::milliseconds(1)));
    // A wake given before the wait is kept for it, and taken by it.
    queue.wake();
    EXPECT_FALSE(queue.wait());
    EXPECT_FALSE(queue.wait_for(std::chrono::milliseconds(1)));
    // This wake may also land before the wait or during it; being kept, it ends the wait in both
    // orders.
    std::thread waker([&] { queue.wake(); });
    EXPECT_FALSE(queue.wait());
    waker.join();
    queue.put(RunMessage::progress(1));
    // A message is already there, so the hour is never spent.
    EXPECT_TRUE(queue.wait_for(std::chrono::hours(1)));
    EXPECT_TRUE(queue.wait());
}

TEST(MessageQueue, AReaderThatWaitsGetsEveryMessageOfManyProducersInTheirOrder)
{
    MessageQueue queue;
    constexpr int producers = 8;
    constexpr int per_producer = 2000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < per_producer; ++i)
                queue.put(RunMessage::log(std::to_string(p) + " " + std::to_string(i)));
        });
    std::vector<int> next(producers, 0);
    int taken = 0;
    while (taken < producers * per_producer) {
        // The result does not matter: an empty drain just sends the loop round again until all
        // 16000 messages are taken.
        queue.wait();
        for (const RunMessage& message : queue.drain()) {
            const std::string& text = std::get<LogMessage>(message.content).line;
            // "3 17" is message 17 of producer 3.
            const int p = std::stoi(text.substr(0, text.find(' ')));
            EXPECT_EQ(std::stoi(text.substr(text.find(' ') + 1)), next[p]++);
            ++taken;
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(queue.empty());
}

TEST(MessageQueue, TellsWhenAMessageComesToItEmpty)
{
    MessageQueue queue;
    int calls = 0;
    queue.set_on_first_message([&] { ++calls; });
    queue.put(RunMessage::log("a"));
    queue.put(RunMessage::log("b"));
    EXPECT_EQ(calls, 1);
    (void)queue.drain();
    queue.put(RunMessage::log("c"));
    EXPECT_EQ(calls, 2);
    (void)queue.try_get();
    // try_get has just emptied the queue, so "d" would raise the count if the callback were still
    // in place.
    queue.set_on_first_message(nullptr);
    queue.put(RunMessage::log("d"));
    EXPECT_EQ(calls, 2);
}

TEST(EventFlag, CallsItsListenersAtASetAsLongAsTheyListen)
{
    EventFlag flag;
    int calls = 0;
    {
        // The listener lives as long as this handle, which the inner block ends.
        const EventFlag::Listening listening = flag.listen([&] { ++calls; });
        flag.set_quietly();
        EXPECT_TRUE(flag.is_set());
        EXPECT_EQ(calls, 0);
        flag.clear();
        std::thread setter([&] { flag.set(); });
        // The join also makes the listener's write to the plain int visible before it is read.
        setter.join();
        EXPECT_EQ(calls, 1);
    }
    flag.set();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace pixelsieve::run
