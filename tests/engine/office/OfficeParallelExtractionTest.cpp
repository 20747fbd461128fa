#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/office/EntryNames.h"
#include "engine/office/EntryPlan.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/office/ParallelUnpack.h"
#include "engine/office/ZipArchive.h"
#include "platform/Parallelism.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::ZipBuilder;

// Bytes that no compressor shrinks, starting with a marker to find them by.
std::string noise(const std::string& marker, std::size_t size)
{
    std::string bytes = "PAYLOAD-" + marker + "-";
    std::uint32_t seed = static_cast<std::uint32_t>(std::hash<std::string>{}(marker));
    while (bytes.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        bytes += static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Twelve media files, 6 MiB in all (enough for several threads), stored and deflated, some
// of them pictures and some not, beside the package's other parts.
ZipBuilder large_package()
{
    ZipBuilder zip;
    zip.file("[Content_Types].xml", "<Types/>");
    zip.file("word/document.xml", "<document>" + std::string(20000, 'w') + "</document>");
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        if (i % 4 == 1)
            zip.file("word/media/image" + n + ".png",
                     test::png_bytes(20 + i, 10, {static_cast<std::uint8_t>(20 * i), 1, 2}));
        else
            zip.file("word/media/blob" + n + ".bin", noise("m" + n, 512 * 1024),
                     i % 2 ? ZipBuilder::Method::Store : ZipBuilder::Method::Deflate);
    }
    zip.file("word/theme/theme1.xml", noise("theme", 300 * 1024));
    return zip;
}

// The large package with pictures whose converted names meet (pic.png, pic.tif, pic.gif and
// pic.jpg all want pic.png), big and small, so that threads would race for one name.
ZipBuilder colliding_package()
{
    ZipBuilder zip = large_package();
    zip.file("word/media/pic.png", test::png_bytes(900, 900, {10, 200, 30, 255}));
    zip.file("word/media/pic.tif", test::tiff_bytes(16, 16, {{200, 10, 30, 255}}));
    zip.file("word/media/pic.gif", test::gif_bytes(20, 20, {{1, 2, 200, 255}}));
    zip.file("word/media/pic.jpg", test::jpeg_bytes(640, 480));
    zip.file("word/media/pic.jpeg", test::jpeg_bytes(30, 30));
    zip.file("word/media/pic_gif.png", test::png_bytes(12, 12));
    return zip;
}

struct Outcome {
    ExtractionResult result = ExtractionResult::no_media();
    std::string failure; // the failure text with the output base folder as "<base>"
    std::vector<std::string> lines;
    std::map<std::string, std::string> tree;
};

Outcome extract_with(int threads, const fs::path& base, const std::string& format)
{
    run::MessageQueue queue;
    Outcome run;
    run.result = extract_from_office(base / "doc.docx", base, conversion_format_for_setting(format),
                                     queue, threads);
    run.failure = run.result.failure_text();
    const std::string base_text = platform::to_utf8(base);
    for (auto at = run.failure.find(base_text); at != std::string::npos;
         at = run.failure.find(base_text))
        run.failure.replace(at, base_text.size(), "<base>");
    for (const auto& message : queue.drain())
        run.lines.push_back(std::get<run::LogMessage>(message.content).line);
    run.tree = test::snapshot_tree(base);
    run.tree.erase("doc.docx");
    return run;
}

struct Case {
    const char* label;
    // Writes the document; false when the fixture could not be made.
    std::function<bool(const fs::path& document)> make;
    const char* format;
    bool fails;
};

class OfficeWithThreads : public ::testing::TestWithParam<Case> {};

TEST_P(OfficeWithThreads, GivesTheFilesLinesAndOutcomeOfOneThread)
{
    test::TempDir dir;
    const fs::path one = dir / "one";
    const fs::path many = dir / "many";
    for (const auto& base : {one, many}) {
        fs::create_directories(base);
        ASSERT_TRUE(GetParam().make(base / "doc.docx"));
    }

    const Outcome single = extract_with(1, one, GetParam().format);
    const Outcome parallel = extract_with(4, many, GetParam().format);

    EXPECT_EQ(single.result.is_failure(), GetParam().fails) << single.result.failure_text();
    EXPECT_EQ(parallel.result.kind(), single.result.kind());
    EXPECT_EQ(parallel.failure, single.failure);
    EXPECT_EQ(parallel.lines, single.lines);
    EXPECT_EQ(parallel.tree, single.tree);
    // Nothing collapsed: one file for every media file.
    if (!single.result.is_failure()) {
        const auto media = test::read_zip_entries(one / "doc.docx");
        ASSERT_TRUE(media);
        std::size_t count = 0;
        for (const auto& entry : *media)
            count += entry.raw_name.starts_with("word/media/") ? 1 : 0;
        EXPECT_EQ(single.tree.size(), count);
    }
}

bool damage_marker(const fs::path& document, const std::string& marker)
{
    const auto at = test::find_in_file(document, marker);
    if (!at)
        return false;
    std::string byte = test::read_bytes(document).substr(*at + marker.size() + 100, 1);
    byte[0] = static_cast<char>(byte[0] ^ 0xFF);
    return test::overwrite_in_file(document, *at + marker.size() + 100, byte);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, OfficeWithThreads,
    ::testing::Values(
        Case{"AllGood", [](const fs::path& p) { return large_package().write(p); }, "None", false},
        Case{"AllGoodToPng", [](const fs::path& p) { return large_package().write(p); }, "PNG",
             false},
        Case{"CollidingNamesToPng", [](const fs::path& p) { return colliding_package().write(p); },
             "PNG", false},
        Case{"CollidingNamesToJpeg", [](const fs::path& p) { return colliding_package().write(p); },
             "JPEG", false},
        // A stored media file in the middle fails its CRC-32 check.
        Case{"DamagedMediaInTheMiddle",
             [](const fs::path& p) {
                 return large_package().write(p) && damage_marker(p, "PAYLOAD-m7-");
             },
             "None", true},
        // A file's name is also a folder on the way to a later entry: the entry order
        // decides which of the two fails.
        Case{"FileAndFolderOfOneName",
             [](const fs::path& p) {
                 ZipBuilder zip = large_package();
                 zip.file("word/media/blob3.bin/inner.png", test::png_bytes(4, 4));
                 return zip.write(p);
             },
             "None", true}),
    [](const auto& info) { return std::string(info.param.label); });

// The entries of an opened package as the extraction plans them, its word media written.
// Hears how far an extraction is through its package, from any of its threads.
class ProgressRecorder final : public LogSink {
  public:
    void log(std::string) override {}
    void document_progress(double fraction) override
    {
        std::lock_guard lock(mutex_);
        fractions.push_back(fraction);
    }
    std::vector<double> fractions;

  private:
    std::mutex mutex_;
};

// On one thread and on several, the entries begun are told as a share below 1.
TEST(OfficeProgress, EveryEntryBegunIsToldOnOneThreadAndOnSeveral)
{
    for (const int threads : {1, 4}) {
        test::TempDir dir;
        ASSERT_TRUE(large_package().write(dir / "doc.docx"));
        ProgressRecorder progress;
        const ExtractionResult result = extract_from_office(
            dir / "doc.docx", dir.path(), ConversionFormat::none, progress, threads);
        ASSERT_EQ(result.kind(), ExtractionResult::Kind::OutputFolder) << threads;
        EXPECT_GE(progress.fractions.size(), 8u) << threads;
        for (const double fraction : progress.fractions) {
            EXPECT_GE(fraction, 0.0) << threads;
            EXPECT_LT(fraction, 1.0) << threads;
        }
    }
}

struct PlannedPackage {
    std::vector<office::PlannedEntry> entries;
    std::optional<std::vector<std::string>> media = std::vector<std::string>{"word", "media"};
    std::map<std::string, std::uint64_t> last_of_name;

    explicit PlannedPackage(const ZipArchive& archive)
    {
        ZipFailure failure;
        for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
            const auto stored = archive.entry(index, failure);
            office::PlannedEntry entry;
            entry.index = index;
            entry.display_name = decode_entry_name(stored->raw_name);
            entry.components = sanitise_entry_name(entry.display_name);
            entry.is_folder = is_folder_entry_name(stored->raw_name);
            entry.size = stored->size;
            if (!entry.is_folder && office::lies_below(entry, *media, true))
                last_of_name[office::key_of(entry.components)] = index;
            entries.push_back(std::move(entry));
        }
    }
};

// How a document is replaced by another package after it was first opened.
enum class Replacement {
    renamed_over,      // another file renamed over its name
    rewritten_in_place // the same file truncated and written again, as a sharing writer can
};

class OfficeReplacedWhileRead : public ::testing::TestWithParam<Replacement> {};

// A document replaced after it was first opened: the threads that open it again must not read
// the new one beside the old (the output held entries of both versions).
TEST_P(OfficeReplacedWhileRead, TheUnpackingThreadsReadOnlyTheFileFirstOpened)
{
#ifdef _WIN32
    if (GetParam() == Replacement::renamed_over)
        GTEST_SKIP() << "Windows refuses to rename over a file that is open (the C library opens "
                        "without delete sharing), so it can't be replaced that way there";
#endif
    test::TempDir dir;
    const fs::path document = dir / "doc.docx";
    ASSERT_TRUE(large_package().write(document));
    ZipBuilder other;
    other.file("[Content_Types].xml", "<Types/>");
    for (int i = 0; i < 15; ++i)
        other.file("word/media/other" + std::to_string(i) + ".bin",
                   noise("o" + std::to_string(i), 400 * 1024));
    ASSERT_TRUE(other.write(dir / "other.docx"));

    ZipFailure failure;
    const auto archive = ZipArchive::open(document, failure);
    ASSERT_TRUE(archive) << failure.reason;
    const PlannedPackage package(*archive);
    EXPECT_TRUE(archive->unchanged(document));
    if (GetParam() == Replacement::renamed_over) {
        fs::rename(dir / "other.docx", document);
    } else {
        std::ofstream out(document, std::ios::binary | std::ios::trunc);
        out << test::read_bytes(dir / "other.docx");
        out.close();
        ASSERT_TRUE(out) << "the open document could not be written again";
    }

    const fs::path work = dir / "work";
    fs::create_directories(work);
    const office::EntryPlan plan{package.entries, package.media, package.last_of_name, work};
    EXPECT_EQ(office::unpack_in_parallel(document, *archive, plan, 4),
              office::ParallelUnpack::document_changed);
    EXPECT_FALSE(archive->unchanged(document));
    const auto reopened = archive->reopen(document, failure);
    EXPECT_FALSE(reopened);
    EXPECT_TRUE(failure.document_changed);
}

INSTANTIATE_TEST_SUITE_P(Ways, OfficeReplacedWhileRead,
                         ::testing::Values(Replacement::renamed_over,
                                           Replacement::rewritten_in_place),
                         [](const auto& info) {
                             return std::string(info.param == Replacement::renamed_over
                                                    ? "RenamedOver"
                                                    : "RewrittenInPlace");
                         });

// Rewritten in place while read: the file opened is no longer as it was.
TEST(OfficeWhileReplaced, ADocumentRewrittenInPlaceIsNoLongerUnchanged)
{
    test::TempDir dir;
    const fs::path document = dir / "doc.docx";
    ASSERT_TRUE(large_package().write(document));
    ZipFailure failure;
    const auto archive = ZipArchive::open(document, failure);
    ASSERT_TRUE(archive) << failure.reason;
    EXPECT_TRUE(archive->unchanged(document));
    {
        // In place: the same file, its size and time changed.
        std::ofstream out(document, std::ios::binary | std::ios::app);
        out << "appended";
    }
    EXPECT_FALSE(archive->unchanged(document));
}

} // namespace
} // namespace pixelsieve::engine
