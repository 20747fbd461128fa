// The MuPDF context's heap budget and its capture of warnings.

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "engine/MupdfContext.h"

namespace pixelsieve::engine {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Tries an allocation the way MuPDF's own code does; false when it threw.
bool try_malloc(fz_context* ctx, std::size_t size, void** block)
{
    // Only fz_catch changes this local, after the jump back, so its value is defined there without
    // fz_var.
    bool granted = true;
    fz_try(ctx)
    {
        *block = fz_malloc(ctx, size);
    }
    fz_catch(ctx)
    {
        granted = false;
    }
    return granted;
}

// When fz_realloc throws, the assignment to `*block` never happens, so the caller still holds the
// old block and must free it.
bool try_realloc(fz_context* ctx, std::size_t size, void** block)
{
    bool granted = true;
    fz_try(ctx)
    {
        *block = fz_realloc(ctx, *block, size);
    }
    fz_catch(ctx)
    {
        granted = false;
    }
    return granted;
}

TEST(PdfMupdfContext, RefusesWhatGoesBeyondTheLimitAndCountsFreedMemoryBack)
{
    MupdfContext mupdf(16 * kMiB);
    fz_context* ctx = mupdf.get();
    ASSERT_NE(ctx, nullptr);
    void* first = nullptr;
    void* second = nullptr;

    ASSERT_TRUE(try_malloc(ctx, 10 * kMiB, &first));
    EXPECT_FALSE(mupdf.limit_reached());
    // 10 MiB fits the 16 MiB limit alone, but not on top of the 10 MiB still held.
    EXPECT_FALSE(try_malloc(ctx, 10 * kMiB, &second));
    EXPECT_TRUE(mupdf.limit_reached());

    fz_free(ctx, first);
    // Cleared first, so that the check after the next allocation speaks of that allocation alone.
    mupdf.clear_limit_reached();
    ASSERT_TRUE(try_malloc(ctx, 10 * kMiB, &second));
    EXPECT_FALSE(mupdf.limit_reached());
    fz_free(ctx, second);
}

TEST(PdfMupdfContext, CountsGrowthByReallocation)
{
    MupdfContext mupdf(16 * kMiB);
    fz_context* ctx = mupdf.get();
    ASSERT_NE(ctx, nullptr);
    void* block = nullptr;
    void* other = nullptr;

    ASSERT_TRUE(try_malloc(ctx, 1 * kMiB, &block));
    ASSERT_TRUE(try_realloc(ctx, 12 * kMiB, &block));
    // 12 + 8 = 20 MiB is over the limit; counted at its first size of 1 MiB, the block would leave
    // room for the 8.
    EXPECT_FALSE(try_malloc(ctx, 8 * kMiB, &other)) << "the grown block was not counted";
    EXPECT_FALSE(try_realloc(ctx, 20 * kMiB, &block));
    EXPECT_NE(block, nullptr) << "a refused reallocation keeps the old block";
    ASSERT_TRUE(try_realloc(ctx, 2 * kMiB, &block));
    mupdf.clear_limit_reached();
    // 2 + 8 = 10 MiB fits, whereas 12 + 8 would not if the shrinking went uncounted.
    EXPECT_TRUE(try_malloc(ctx, 8 * kMiB, &other)) << "the shrunk block was not counted back";
    fz_free(ctx, other);
    fz_free(ctx, block);
}

TEST(PdfMupdfContext, KeepsWarningsInsteadOfPrintingThem)
{
    MupdfContext mupdf(16 * kMiB);
    ASSERT_NE(mupdf.get(), nullptr);

    ::testing::internal::CaptureStderr();
    fz_warn(mupdf.get(), "trying to repair broken xref");
    // MuPDF holds back its note on repeated warnings until a flush, so flushing here brings any
    // such output inside the stderr capture.
    fz_flush_warnings(mupdf.get());
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(mupdf.last_warning(), "trying to repair broken xref");
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace pixelsieve::engine
