#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "engine/image/ImageConversion.h"
#include "engine/image/VipsRuntime.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"

using namespace pixelsieve::engine;

namespace {

// vips' pool size as one piece of work sees it, given `threads`.
int pool_seen(int threads)
{
    int seen = -1;
    run_vips_work(
        [&](bool) -> std::optional<std::string> {
            seen = vips_concurrency_get();
            return std::nullopt;
        },
        threads);
    return seen;
}

} // namespace

// vips keeps one pool size for the process: each piece of work must get its own budget, and
// an overlap (one thread each) must not stay behind it.
TEST(VipsRuntime, PoolIsTheCallersBudgetBeforeAndAfterAnOverlap)
{
    ASSERT_EQ(start_vips(), std::nullopt);
    EXPECT_EQ(pool_seen(2), 2) << "before any overlap";

    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int seen_together[2] = {-1, -1};
    const auto overlapping = [&](int which) {
        run_vips_work(
            [&, which](bool) -> std::optional<std::string> {
                std::unique_lock lock(mutex);
                ++inside;
                changed.notify_all();
                changed.wait(lock, [&] { return inside == 2; });
                seen_together[which] = vips_concurrency_get();
                return std::nullopt;
            },
            4);
    };
    std::thread first(overlapping, 0);
    std::thread second(overlapping, 1);
    first.join();
    second.join();
    EXPECT_EQ(seen_together[0], 1);
    EXPECT_EQ(seen_together[1], 1);

    EXPECT_EQ(pool_seen(3), 3) << "after an overlap";
    EXPECT_EQ(pool_seen(0), 1) << "a budget below one is one";
    int alone = -1;
    run_vips_alone([&] { alone = vips_concurrency_get(); }, 2);
    EXPECT_EQ(alone, 2);
}

// A conversion gives vips the thread share it was handed, which stays set after it.
TEST(VipsRuntime, AConversionRunsVipsOnItsOwnShare)
{
    pixelsieve::test::TempDir temp;
    for (const int threads : {3, 1, 2}) {
        const auto source = temp / ("p" + std::to_string(threads) + ".png");
        ASSERT_TRUE(pixelsieve::test::write_bytes(source, pixelsieve::test::png_bytes(40, 30)));
        ASSERT_EQ(convert_image(ConversionTask{source, {}, {}}, ConversionFormat::jpeg, threads),
                  std::nullopt);
        EXPECT_EQ(vips_concurrency_get(), threads);
    }
}
