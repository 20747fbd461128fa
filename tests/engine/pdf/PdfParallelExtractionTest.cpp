/*
 * Extracts the same PDF on one thread and on several, and requires the same result, log lines and
 * files, so that the number of threads can't be seen from outside. mixed_document builds the
 * input, extract_with runs one extraction and gathers all it left behind in an Outcome, and the
 * parameterized test compares two of these, each run having its own base folder. A second test
 * checks that an image shown again gets a file of its own with the same bytes.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdf/PdfExtraction.h"
#include "platform/Parallelism.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;

struct Outcome {
    // Only a start value, replaced by extract_with.
    ExtractionResult result = ExtractionResult::no_media();
    std::vector<std::string> lines;
    // File name to contents, so comparing two maps compares both.
    std::map<std::string, std::string> tree;
};

Outcome extract_with(int threads, const fs::path& document, const fs::path& base,
                     ConversionFormat format)
{
    run::MessageQueue queue;
    Outcome run;
    run.result = extract_from_pdf(document, base, format, queue, threads);
    // Drained after the extraction has returned, so no line can be missed. The order is kept,
    // which makes the comparison sensitive to it, and std::get throws on a message that is no log
    // line.
    for (const auto& message : queue.drain())
        run.lines.push_back(std::get<run::LogMessage>(message.content).line);
    // The folder is named after the document, so callers must call theirs doc.pdf.
    run.tree = test::snapshot_tree(base / "docmedia");
    return run;
}

// Twelve pages of distinct and repeated images: JPEGs handed out as stored, raw RGB ones
// encoded anew as PNG, one JPEG whose header claims more pixels than any conversion takes, a page
// that lists one image twice, and images reached through a form. Some are small enough for the
// writing thread to export itself, the others are exported ahead. `bad_page` (from 1, 0 for
// none) also shows a JPX stream that no decoder reads, which ends the document there.
std::string mixed_document(int bad_page)
{
    PdfBuilder pdf;
    std::vector<int> images;
    for (int i = 0; i < 5; ++i) {
        // Widths are 16, 16, 50, 51 and 52. The first two differ only in colour, so mixing them up
        // shows in the bytes.
        const int width = i < 2 ? 16 : 48 + i;
        images.push_back(pdf.add_jpeg_image(
            width, 32, test::jpeg_bytes(width, 32, {static_cast<std::uint8_t>(50 * i), 20, 200})));
    }
    // These become images[5] to images[8], sized 5x3, 6x3, 50x32 and 51x32.
    for (int i = 0; i < 4; ++i)
        images.push_back(pdf.add_rgb_image(i < 2 ? 5 + i : 48 + i, i < 2 ? 3 : 32,
                                           static_cast<unsigned char>(60 * i), 7, 9));
    const int huge = pdf.add_jpeg_image(20000, 20000, test::jpeg_claiming_size(20000, 20000));
    const int form = pdf.add_form(test::xobject_resources({images[6], images[1]}));
    const int bad = pdf.add_stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                   "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                                   "not a JPEG 2000 codestream");
    for (int page = 1; page <= 12; ++page) {
        // Page 1 shows images 1 and 4. On pages 3, 6, 9 and 12 both indexes are equal, as 3 and 12
        // % 9 = 3, which gives the page that lists one image twice.
        std::vector<int> shown{images[page % 9], images[(page * 4) % 9]};
        if (page % 3 == 0)
            shown.push_back(huge);
        if (page % 4 == 0)
            shown.push_back(form);
        // Added last, so the page's other images come before the one that fails.
        if (page == bad_page)
            shown.push_back(bad);
        // The page without images still counts, so the next one's files carry the number 6. A
        // bad_page of 5 would have no effect.
        if (page == 5)
            pdf.add_page("");
        else
            pdf.add_page_with(shown);
    }
    return pdf.build();
}

struct Case {
    const char* label;
    int bad_page;
    const char* format;
};

class PdfWithThreads : public ::testing::TestWithParam<Case> {};

TEST_P(PdfWithThreads, GivesTheFilesLinesAndOutcomeOfOneThread)
{
    test::TempDir dir;
    const fs::path one = dir / "one";
    const fs::path many = dir / "many";
    for (const auto& base : {one, many}) {
        fs::create_directories(base);
        ASSERT_TRUE(test::write_bytes(base / "doc.pdf", mixed_document(GetParam().bad_page)));
    }

    const Outcome single =
        extract_with(1, one / "doc.pdf", one, conversion_format_for_setting(GetParam().format));
    const Outcome parallel =
        extract_with(4, many / "doc.pdf", many, conversion_format_for_setting(GetParam().format));

    EXPECT_EQ(parallel.result.kind(), single.result.kind());
    EXPECT_EQ(parallel.result.failure_text(), single.result.failure_text());
    EXPECT_EQ(parallel.lines, single.lines);
    EXPECT_EQ(parallel.tree, single.tree);
    // The fixture is what it claims: images on every page but the fifth, repeats included.
    EXPECT_GE(single.tree.size(), GetParam().bad_page ? 10u : 30u);
    // Without conversion the huge JPEG causes no such failure. It is first shown on page 3, so its
    // line also comes in the documents that end on page 7.
    if (std::string_view(GetParam().format) != "None") {
        EXPECT_FALSE(single.lines.empty()) << "the huge JPEG should fail to convert";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, PdfWithThreads,
                         ::testing::Values(Case{"AllImages", 0, "None"},
                                           Case{"AllImagesToPng", 0, "PNG"},
                                           Case{"AllImagesToJpeg", 0, "JPEG"},
                                           Case{"FailsOnPage7", 7, "None"},
                                           Case{"FailsOnPage7ToPng", 7, "PNG"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PdfWithThreadsRepeats, ImageShownAgainHasTheBytesOfItsFirstFile)
{
    test::TempDir dir;
    fs::create_directories(dir.path());
    PdfBuilder pdf;
    const int shared = pdf.add_rgb_image(6, 4, 1, 2, 3);
    const int other = pdf.add_jpeg_image(8, 8, test::jpeg_bytes(8, 8, {9, 9, 9}));
    pdf.add_page_with({shared, other});
    pdf.add_page_with({other});
    pdf.add_page_with({shared, shared});
    ASSERT_TRUE(test::write_bytes(dir / "doc.pdf", pdf.build()));

    const Outcome run = extract_with(3, dir / "doc.pdf", dir.path(), ConversionFormat::none);

    ASSERT_TRUE(run.result.is_output_folder());
    // 2 + 1 + 2 files: each showing counts, even twice on one page.
    ASSERT_EQ(run.tree.size(), 5u);
    EXPECT_EQ(run.tree.at("img_3_1.png"), run.tree.at("img_1_1.png"));
    EXPECT_EQ(run.tree.at("img_3_2.png"), run.tree.at("img_1_1.png"));
    EXPECT_EQ(run.tree.at("img_2_1.jpeg"), run.tree.at("img_1_2.jpeg"));
    // The comparisons above would hold for empty files too.
    EXPECT_FALSE(run.tree.at("img_1_1.png").empty());
}

} // namespace
} // namespace pixelsieve::engine
