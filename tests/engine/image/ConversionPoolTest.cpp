#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image/ConversionPool.h"
#include "engine/image/ConversionTargets.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::Rgba;

std::uint32_t crc32_of(std::string_view bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header chunk, with a valid CRC, names a bit depth RGBA can't have: every PNG
// decoder vips may be built with refuses it while reading the header, with a reason from
// vips' process-wide error buffer.
std::string broken_png_header()
{
    std::string png = test::png_bytes(8, 8);
    png[24] = 3; // IHDR's bit depth
    const std::uint32_t crc = crc32_of(std::string_view(png).substr(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// Good pictures of several formats with failures between them: files that are no image,
// and pictures refused for their headers, some with vips' reasons.
std::vector<std::pair<std::string, std::string>> mixed_files()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 4; ++i) {
        const auto level = static_cast<std::uint8_t>(40 * i);
        files.push_back({"a" + std::to_string(i) + ".png", test::png_bytes(40, 30, {level, 0, 9})});
        files.push_back({"b" + std::to_string(i) + ".txt", "no picture " + std::to_string(i)});
        files.push_back(
            {"c" + std::to_string(i) + ".jpg", test::jpeg_bytes(33, 21, {level, 90, 1})});
        files.push_back(
            {"d" + std::to_string(i) + ".jpeg",
             (i % 2 ? broken_png_header() : test::jpeg_claiming_size(30000 + i, 9000))});
        files.push_back({"e" + std::to_string(i) + ".gif",
                         test::gif_bytes(12, 12, {{level, 5, 5, 255}, {0, 0, 255, 255}})});
        files.push_back({"f" + std::to_string(i), test::grey_png_bytes(17, 9, level)});
    }
    // Pictures whose converted names meet, a large one among small ones.
    files.push_back({"pic.gif", test::gif_bytes(16, 16, {{1, 2, 3, 255}})});
    files.push_back({"pic.jpeg", test::jpeg_bytes(640, 480)});
    files.push_back({"pic.jpg", test::jpeg_bytes(20, 10)});
    files.push_back({"pic.png", test::png_bytes(1000, 1000, {9, 8, 7, 255})});
    files.push_back({"pic.tif", test::tiff_bytes(16, 16, {{200, 10, 30, 255}})});
    return files;
}

struct Outcome {
    std::vector<std::string> lines;
    std::map<std::string, std::string> tree;
};

Outcome convert_all(const fs::path& folder, const std::string& format, int threads)
{
    const auto files = mixed_files();
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(test::write_bytes(folder / platform::from_utf8(name), bytes));
    std::vector<fs::path> paths;
    for (const auto& [name, bytes] : files)
        paths.push_back(folder / platform::from_utf8(name));
    run::MessageQueue queue;
    {
        ConversionPool pool(conversion_format_for_setting(format), queue, threads);
        for (const auto& planned :
             plan_conversion_targets(paths, paths, conversion_format_for_setting(format)))
            pool.add(ConversionTask{planned.source, planned.target, {}});
        pool.finish();
        // finish() has posted everything: the pool's end adds nothing more.
        Outcome run;
        for (const auto& message : queue.drain())
            run.lines.push_back(std::get<run::LogMessage>(message.content).line);
        run.tree = test::snapshot_tree(folder);
        EXPECT_TRUE(queue.drain().empty());
        return run;
    }
}

class PoolOfThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(PoolOfThreads, GivesTheFilesAndLinesOfOneAtATime)
{
    test::TempDir dir;
    const Outcome one = convert_all(dir / "one", GetParam(), 1);
    const Outcome pool = convert_all(dir / "pool", GetParam(), 4);

    // Eight failures: the text files and the truncated JPEGs, in the order they were added.
    ASSERT_EQ(one.lines.size(), 8u);
    for (std::size_t i = 0; i < one.lines.size(); ++i) {
        const std::string name =
            (i % 2 ? "d" : "b") + std::to_string(i / 2) + (i % 2 ? ".jpeg" : ".txt");
        EXPECT_EQ(one.lines[i].rfind("  -> 画像変換失敗: " + name + " (", 0), 0u) << one.lines[i];
    }
    EXPECT_EQ(pool.lines, one.lines);
    EXPECT_EQ(pool.tree, one.tree);
    EXPECT_EQ(one.tree.size(), mixed_files().size());
}

INSTANTIATE_TEST_SUITE_P(Formats, PoolOfThreads, ::testing::Values("JPEG", "PNG"));

// Told the plain names, conversions that share a name end as one at a time would leave them:
// the last added writes the shared target, whatever the threads.
TEST(ConversionPool, ConversionsSharingANameEndInTheOrderAdded)
{
    test::TempDir dir;
    std::map<std::string, std::string> trees[2];
    for (int threads : {1, 4}) {
        const fs::path folder = dir / std::to_string(threads);
        fs::create_directories(folder);
        const std::vector<std::pair<std::string, std::string>> files = {
            {"pic.png", test::png_bytes(1200, 1200)},
            {"pic.tif", test::tiff_bytes(16, 16, {{200, 10, 30, 255}})},
            {"pic.gif", test::gif_bytes(3, 3, {{1, 2, 3, 255}})},
            {"pic.jpg", test::jpeg_bytes(900, 700)},
            {"other.gif", test::gif_bytes(5, 5, {{1, 2, 3, 255}})},
        };
        run::MessageQueue queue;
        ConversionPool pool(ConversionFormat::png, queue, threads);
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(test::write_bytes(folder / name, bytes));
            pool.add(folder / name);
        }
        pool.finish();
        trees[threads == 1 ? 0 : 1] = test::snapshot_tree(folder);
    }
    EXPECT_EQ(trees[1], trees[0]);
    const auto last = test::decode_image(dir / "1" / "pic.png");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->width, 900);
}

// Only names met in earlier conversions make one wait: pictures re-encoded in place
// (image1.jpeg to JPEG) convert side by side, as pictures of different names do.
TEST(ConversionPool, OnlyANameOfAnEarlierConversionMakesOneWait)
{
    const fs::path folder = "media";
    const struct {
        const char* source;
        const char* target;
        bool waits;
    } cases[] = {
        {"image1.jpeg", "image1.jpeg", false}, // its own name twice
        {"image2.jpeg", "image2.jpeg", false}, {"image3.png", "image3.jpeg", false},
        {"image3.gif", "image3.jpeg", true},   // the target of the one before
        {"image2.jpg", "image2x.jpeg", false}, // names that differ in their extension
        {"image9.tif", "image2.jpeg", true},   // an earlier source and target
        {"image1.jpeg", "other.jpeg", true},   // an earlier source
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        EXPECT_EQ(ConversionPool::takes_earlier_name(
                      names, ConversionTask{folder / c.source, folder / c.target, {}}),
                  c.waits);
    }
}

TEST(ConversionPool, PostsEachFailureOnceAfterFinish)
{
    test::TempDir dir;
    fs::create_directories(dir.path());
    run::MessageQueue queue;
    ConversionPool pool(ConversionFormat::png, queue, 3);
    for (int i = 0; i < 5; ++i) {
        const fs::path file = dir / ("x" + std::to_string(i) + ".png");
        ASSERT_TRUE(test::write_bytes(file, "junk"));
        pool.add(file);
    }
    pool.finish();
    std::vector<std::string> lines;
    for (const auto& message : queue.drain())
        lines.push_back(std::get<run::LogMessage>(message.content).line);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i].rfind("  -> 画像変換失敗: x" + std::to_string(i) + ".png (", 0), 0u)
            << lines[i];
    pool.finish();
    EXPECT_TRUE(queue.drain().empty());
}

} // namespace
} // namespace pixelsieve::engine
