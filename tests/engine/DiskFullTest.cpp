// A disk that fills up in the middle of an extraction or a conversion: the document or image
// fails with its text, the run goes on to its closing message, and nothing half-written stays.
// The full disk is a file-size limit in a forked child (writes fail with EFBIG as they fail with
// ENOSPC); the parent process starts no library threads, so the children fork cleanly.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/image/ImageConversion.h"
#include "platform/Utf8Path.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/ProcessingThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using platform::from_utf8;
using Files = std::map<std::string, std::string>;

constexpr std::uintmax_t limit = 256 * 1024;

// A 24-bit BMP of noise, written by hand so that the parent needs no image library.
std::string noise_bmp(int side)
{
    const int row = side * 3;
    const int size = 54 + row * side;
    std::string bmp = "BM";
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += char((v >> (8 * i)) & 0xff);
    };
    auto le16 = [&](std::uint16_t v) {
        bmp += char(v & 0xff);
        bmp += char(v >> 8);
    };
    le32(size);
    le32(0);
    le32(54);
    le32(40);
    le32(side);
    le32(side);
    le16(1);
    le16(24);
    for (int i = 0; i < 6; ++i)
        le32(0);
    return bmp + test::noise_bytes(std::size_t(row) * side, 7);
}

// The run's messages as lines: "state: start", "log: ...", progress left out.
std::string run_lines(const std::vector<fs::path>& files, const std::string& format)
{
    run::MessageQueue queue;
    run::EventFlag cancel;
    run::processing_thread(files, run::OutputPlace::alongside, {},
                           conversion_format_for_setting(format), queue, cancel);
    std::string lines;
    for (const run::RunMessage& message : queue.drain()) {
        const std::string text = message.visit(
            [](const run::StateMessage& m) { return std::string(run::state_text(m.state)); },
            [](const run::LogMessage& m) { return m.line; },
            [](const run::EnableOpenFolderMessage& m) { return m.path_utf8; },
            [](const run::ProgressMessage&) { return std::string(); },
            [](const run::DocumentProgressMessage&) { return std::string(); });
        if (!message.as<run::ProgressMessage>() && !message.as<run::DocumentProgressMessage>())
            lines += std::string(run::kind_text(message)) + ": " + text + "\n";
    }
    return lines;
}

std::vector<std::string> names(const Files& files)
{
    std::vector<std::string> all;
    for (const auto& [name, bytes] : files)
        all.push_back(name);
    return all;
}

TEST(DiskFull, ExtractionsFailWithTheirTextsAndTheRunGoesOn)
{
    PIXELSIEVE_SKIP_WITHOUT_FORK();
    test::TempDir temp;
    const fs::path base = temp / "文書";
    fs::create_directories(base / from_utf8("大きいmedia"));
    ASSERT_TRUE(test::write_bytes(base / from_utf8("大きいmedia") / "old.png", "old"));
    test::ZipBuilder big;
    big.file("word/media/a.png", "small first");
    big.file("word/media/b.bin", test::noise_bytes(2 * limit, 1), test::ZipBuilder::Method::Store);
    ASSERT_TRUE(big.write(base / from_utf8("大きい.docx")));
    ASSERT_TRUE(test::docx_with_media({{"ok.png", "fits"}}).write(base / from_utf8("小さい.docx")));
    test::PdfBuilder pdf;
    // Page 1's image fits, page 2's does not.
    pdf.add_page_with({pdf.add_rgb_image(4, 4, 1, 2, 3)});
    pdf.add_page_with({pdf.add_stream("/Type /XObject /Subtype /Image /Width 512 /Height 512 "
                                      "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                      test::noise_bytes(512 * 512 * 3, 2))});
    ASSERT_TRUE(test::write_bytes(base / from_utf8("図面.pdf"), pdf.build()));
    const Files inputs = test::snapshot_tree(base);

    const test::ChildOutcome run = test::run_in_child(
        [&] {
            return run_lines({base / from_utf8("大きい.docx"), base / from_utf8("図面.pdf"),
                              base / from_utf8("小さい.docx")},
                             "None");
        },
        limit);

    ASSERT_TRUE(run.exited && run.exit_code == 0) << run.exit_code;
    const std::string& lines = run.output;
    const auto office_failure = lines.find("log:   -> エラー: ファイルを書き込めません: ");
    EXPECT_NE(office_failure, std::string::npos) << lines;
    EXPECT_NE(lines.find("b.bin", office_failure), std::string::npos) << lines;
    EXPECT_NE(lines.find("log:   -> PDF/AIの解析エラー: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("(3/3): 小さい.docx\nlog:   -> 完了\nenable_open_folder: "),
              std::string::npos)
        << lines;
    EXPECT_TRUE(lines.ends_with("log: --- すべての処理が完了しました ---\n\nstate: finished\n"))
        << lines;

    // The inputs and the old output folder as they were, no work folder, the PDF's first image
    // and no half-written second one.
    Files expected = inputs;
    expected["小さいmedia/ok.png"] = "fits";
    Files after = test::snapshot_tree(base);
    ASSERT_EQ(after.count("図面media/img_1_1.png"), 1u);
    EXPECT_TRUE(after["図面media/img_1_1.png"].starts_with("\x89PNG"));
    after.erase("図面media/img_1_1.png");
    EXPECT_EQ(names(after), names(expected));
    EXPECT_TRUE(after == expected) << "a file changed";
}

struct ConversionCase {
    const char* name;
    const char* source; // file name in the folder
    const char* format;
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskFullConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(DiskFullConversion, FailsAndLeavesTheSourceWholeAndNoPartialTarget)
{
    PIXELSIEVE_SKIP_WITHOUT_FORK();
    const ConversionCase& c = GetParam();
    test::TempDir folder;
    const fs::path bmp = folder / "noise.bmp";
    ASSERT_TRUE(test::write_bytes(bmp, noise_bmp(400)));
    // A PNG source is made from the BMP first, without a limit.
    if (fs::path(c.source).extension() == ".png") {
        const test::ChildOutcome made = test::run_in_child(
            [&] { return convert_image(bmp, ConversionFormat::png).value_or("converted"); });
        ASSERT_EQ(made.output, "converted");
    }
    const fs::path source = folder / c.source;
    const std::string before = test::read_bytes(source);
    ASSERT_GT(before.size(), limit);

    const test::ChildOutcome converted = test::run_in_child(
        [&] {
            return convert_image(source, conversion_format_for_setting(c.format))
                .value_or("converted");
        },
        limit);

    ASSERT_TRUE(converted.exited && converted.exit_code == 0) << converted.exit_code;
    EXPECT_TRUE(converted.output.starts_with(std::string("画像変換失敗: ") + c.source + " ("))
        << converted.output;
    EXPECT_EQ(test::list_names(folder.path()), std::vector<std::string>{c.source});
    EXPECT_EQ(test::read_bytes(source), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, DiskFullConversion,
                         ::testing::Values(ConversionCase{"bmp_to_png", "noise.bmp", "PNG"},
                                           ConversionCase{"bmp_to_jpeg", "noise.bmp", "JPEG"},
                                           ConversionCase{"png_in_place", "noise.png", "PNG"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pixelsieve::engine
