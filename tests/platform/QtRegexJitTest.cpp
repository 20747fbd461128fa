#include <atomic>

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

#include "platform/QtRegexJit.h"
#include "platform/ThreadGroup.h"

namespace pixelsieve::platform {
namespace {

// Threads that match patterns and end while the process goes on, as the run's workers do
// when Qt filters plugin and file names for them. On Windows this crashed at the threads' end
// while Qt's JIT was on.
TEST(QtRegexJit, WorkerThreadsThatMatchPatternsEndCleanly)
{
    keep_qt_regex_jit_off();
    std::atomic<int> matched{0};
    {
        ThreadGroup threads;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(threads.start([&matched, i] {
                const QRegularExpression pattern(QStringLiteral("^image(\\d+)\\.(png|jpe?g)$"));
                const auto match = pattern.match(QStringLiteral("image%1.jpeg").arg(i));
                if (match.hasMatch() && match.captured(1) == QString::number(i))
                    ++matched;
            }));
        }
        threads.join_all();
    }
    EXPECT_EQ(matched.load(), 4);
    // The main thread goes on matching after the workers are gone.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("a+b")).match(QStringLiteral("xaab")).hasMatch());
}

} // namespace
} // namespace pixelsieve::platform
