// Decompression bombs, empty pictures and truncated files in every loader: each gives the
// failure text, leaves the source as it was and writes no target.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/image/ImageConversion.h"
#include "engine/office/OfficeExtraction.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/WmfBuilder.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

void put_le16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8);
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// A GIF whose screen and first image claim width x height.
std::string gif_claiming(std::uint16_t width, std::uint16_t height)
{
    std::string gif = test::gif_bytes(4, 4, {{9, 9, 9, 255}});
    put_le16(gif, 6, width);
    put_le16(gif, 8, height);
    // The image descriptor follows the screen, the global colour table and any extensions.
    const auto descriptor = gif.find(',', 13);
    put_le16(gif, descriptor + 5, width);
    put_le16(gif, descriptor + 7, height);
    return gif;
}

// A little-endian TIFF whose first page claims width x height.
std::string tiff_claiming(std::uint32_t width, std::uint32_t height)
{
    std::string tiff = test::tiff_bytes(4, 4, {{1, 2, 3, 255}});
    const auto ifd =
        std::uint32_t(std::uint8_t(tiff[4])) | std::uint32_t(std::uint8_t(tiff[5])) << 8 |
        std::uint32_t(std::uint8_t(tiff[6])) << 16 | std::uint32_t(std::uint8_t(tiff[7])) << 24;
    const unsigned count = std::uint8_t(tiff[ifd]) | std::uint8_t(tiff[ifd + 1]) << 8;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        const unsigned tag = std::uint8_t(tiff[entry]) | std::uint8_t(tiff[entry + 1]) << 8;
        const unsigned type = std::uint8_t(tiff[entry + 2]) | std::uint8_t(tiff[entry + 3]) << 8;
        if (tag != 256 && tag != 257)
            continue;
        const std::uint32_t value = tag == 256 ? width : height;
        put_le16(tiff, entry + 2, 4); // LONG, whatever it was
        put_le32(tiff, entry + 4, 1);
        put_le32(tiff, entry + 8, value);
        (void)type;
    }
    return tiff;
}

// A TGA 2.0 whose header claims width x height.
std::string tga_claiming(std::uint16_t width, std::uint16_t height)
{
    std::string tga = test::tga_bytes(2, 2, {1, 2, 3, 255});
    put_le16(tga, 12, width);
    put_le16(tga, 14, height);
    return tga;
}

// An ICO of one 32-bit bitmap whose header claims width x height.
std::string ico_claiming(std::int32_t width, std::int32_t height)
{
    std::string ico(6 + 16 + 40 + 64, '\0');
    put_le16(ico, 2, 1); // icon
    put_le16(ico, 4, 1); // one image
    put_le16(ico, 6 + 4, 1);
    put_le16(ico, 6 + 6, 32);
    put_le32(ico, 6 + 8, 40 + 64);
    put_le32(ico, 6 + 12, 22);
    put_le32(ico, 22, 40);
    put_le32(ico, 22 + 4, std::uint32_t(width));
    put_le32(ico, 22 + 8, std::uint32_t(height) * 2); // colour and mask
    put_le16(ico, 22 + 12, 1);
    put_le16(ico, 22 + 14, 32);
    return ico;
}

// A lossless WebP whose canvas (VP8X) claims 16383 x 16383, the format's largest.
std::string webp_claiming_largest()
{
    std::string webp = "RIFF\0\0\0\0WEBPVP8X";
    webp += std::string("\x0a\0\0\0", 4);
    webp += std::string("\0\0\0\0", 4);   // flags, reserved
    webp += std::string("\xfe\x3f\0", 3); // width - 1
    webp += std::string("\xfe\x3f\0", 3); // height - 1
    // A VP8L frame header claiming the same size: signature, 14-bit sizes minus one.
    const std::uint32_t packed = 16382u | (16382u << 14);
    std::string frame = "\x2f";
    for (int i = 0; i < 4; ++i)
        frame += char((packed >> (8 * i)) & 0xff);
    frame += std::string(16, '\0');
    webp += "VP8L";
    std::string size(4, '\0');
    put_le32(size, 0, std::uint32_t(frame.size()));
    webp += size + frame;
    put_le32(webp, 4, std::uint32_t(webp.size() - 8));
    return webp;
}

// A JPEG 2000 codestream whose SIZ segment claims width x height, three 8-bit components.
std::string j2k_claiming(std::uint32_t width, std::uint32_t height)
{
    std::string j2k = "\xff\x4f\xff\x51";
    auto be = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            j2k += char((v >> (8 * i)) & 0xff);
    };
    be(38 + 3 * 3, 2); // Lsiz
    be(0, 2);          // Rsiz
    be(width, 4);
    be(height, 4);
    be(0, 4);
    be(0, 4);
    be(width, 4); // one tile
    be(height, 4);
    be(0, 4);
    be(0, 4);
    be(3, 2);
    for (int c = 0; c < 3; ++c) {
        be(7, 1); // 8 bits, unsigned
        be(1, 1);
        be(1, 1);
    }
    // COD and QCD, the least a main header needs, then the end of the codestream.
    j2k += std::string("\xff\x52\x00\x0c\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 14);
    j2k += std::string("\xff\x5c\x00\x04\x40\x40", 6);
    j2k += "\xff\xd9";
    return j2k;
}

std::string truncated(std::string bytes, double fraction)
{
    bytes.resize(std::size_t(double(bytes.size()) * fraction));
    return bytes;
}

struct HostileCase {
    const char* label;
    const char* source;
    std::function<std::string()> bytes;
    const char* reason_part; // "" when any reason will do
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.label;
}

class HostileImage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileImage, FailsAndLeavesTheSourceAlone)
{
    const HostileCase& c = GetParam();
    test::TempDir folder;
    const std::string bytes = c.bytes();
    ASSERT_TRUE(test::write_bytes(folder / c.source, bytes));

    for (const char* format : {"PNG", "JPEG"}) {
        const auto failure =
            convert_image(folder / c.source, conversion_format_for_setting(format));
        ASSERT_TRUE(failure) << format;
        const std::string prefix = std::string("画像変換失敗: ") + c.source + " (";
        EXPECT_TRUE(failure->starts_with(prefix)) << *failure;
        EXPECT_NE(failure->find(c.reason_part), std::string::npos) << *failure;
        EXPECT_EQ(test::list_names(folder.path()), std::vector<std::string>{c.source});
        EXPECT_EQ(test::read_bytes(folder / c.source), bytes);
    }
}

constexpr const char* too_large = "above the limit";

INSTANTIATE_TEST_SUITE_P(
    Loaders, HostileImage,
    ::testing::Values(
        HostileCase{"JpegClaiming60000Squared", "bomb.jpg",
                    [] { return test::jpeg_claiming_size(60000, 60000); }, too_large},
        HostileCase{"GifClaiming60000Squared", "bomb.gif",
                    [] { return gif_claiming(60000, 60000); }, too_large},
        HostileCase{"TiffClaiming60000Squared", "bomb.tif",
                    [] { return tiff_claiming(60000, 60000); }, too_large},
        HostileCase{"TgaClaiming65535Squared", "bomb.tga",
                    [] { return tga_claiming(65535, 65535); }, ""},
        HostileCase{"IcoClaiming60000Squared", "bomb.ico",
                    [] { return ico_claiming(60000, 60000); }, ""},
        HostileCase{"WebpClaiming16383Squared", "bomb.webp", webp_claiming_largest, ""},
        HostileCase{"J2kClaiming60000Squared", "bomb.j2k",
                    [] { return j2k_claiming(60000, 60000); }, ""},
        HostileCase{"PngOfZeroByZero", "zero.png", [] { return test::png_claiming_size(0, 0); },
                    ""},
        HostileCase{"BmpOfZeroByZero", "zero.bmp",
                    [] {
                        std::string bmp = test::bmp_bytes(2, 2, {1, 2, 3, 255});
                        put_le32(bmp, 18, 0);
                        put_le32(bmp, 22, 0);
                        return bmp;
                    },
                    ""},
        HostileCase{"TruncatedGif", "cut.gif",
                    [] {
                        return truncated(test::gif_bytes(64, 64, {{1, 2, 3, 255}}), 0.5);
                    },
                    ""},
        HostileCase{"TruncatedTiff", "cut.tif",
                    [] {
                        return truncated(test::tiff_bytes(64, 64, {{1, 2, 3, 255}}), 0.5);
                    },
                    ""},
        HostileCase{"TruncatedBmp", "cut.bmp",
                    [] {
                        return truncated(test::bmp_bytes(64, 64, {1, 2, 3, 255}), 0.5);
                    },
                    ""},
        HostileCase{"TruncatedTga", "cut.tga",
                    [] {
                        return truncated(test::tga_bytes(64, 64, {1, 2, 3, 255}), 0.5);
                    },
                    ""},
        // libpng only warns about the missing rows; the PNG must still count as damaged.
        HostileCase{"TruncatedPng", "cut.png",
                    [] {
                        return truncated(test::png_bytes(64, 64, {1, 2, 3, 255}), 0.5);
                    },
                    "cut short"},
        // Cut inside the last image data chunk: its zlib stream never ends.
        HostileCase{"PngCutInsideItsLastDataChunk", "cut-end.png",
                    [] {
                        const std::string whole = test::png_bytes(64, 64, {1, 2, 3, 255});
                        return whole.substr(0, whole.size() - 12 - 4 - 6);
                    },
                    "cut short"}),
    [](const auto& info) { return std::string(info.param.label); });

// Metafiles the fuzzer found: libwmf's gd device divided by zero or drew for many seconds (it
// is cut off, and the svg device draws the picture), or libwmf asked for gigabytes for a record
// larger than the file. Each costs at most its conversion.
TEST(HostileMetafile, FuzzFindingsCostAtMostTheirConversion)
{
    const std::filesystem::path found = PIXELSIEVE_FUZZ_REGRESSIONS "/image";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wmf-gd-divide-by-zero.wmf", ""}, // "": converts
        {"wmf-largest-record-beyond-file.wmf", "largest record"},
        {"wmf-bare-header-largest-record-beyond-file.wmf", "largest record"},
        {"wmf-slow-gd-drawing.wmf", ""},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        test::TempDir folder;
        const std::string bytes = test::read_bytes(found / name);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(test::write_bytes(folder / name, bytes));

        const auto failure = convert_image(folder / name, ConversionFormat::png);

        if (reason.empty()) {
            EXPECT_FALSE(failure) << *failure;
            const std::string png = name.substr(0, name.size() - 4) + ".png";
            EXPECT_EQ(test::list_names(folder.path()), std::vector<std::string>{png});
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->starts_with("画像変換失敗: " + name + " (")) << *failure;
        EXPECT_NE(failure->find(reason), std::string::npos) << *failure;
        EXPECT_EQ(test::list_names(folder.path()), std::vector<std::string>{name});
    }
}

// librsvg panics on text this large ("assertion failed: h >= 0.0") and a Rust panic aborts the
// process: it does so in the decoder helper, and the conversion after it still works.
TEST(HostileSvg, AnAbortInLibrsvgCostsOnlyItsConversion)
{
    const std::filesystem::path found = PIXELSIEVE_FUZZ_REGRESSIONS "/image";
    const std::string name = "svg-text-font-size-1e30.svg";
    const std::string bytes = test::read_bytes(found / name);
    ASSERT_FALSE(bytes.empty());
    test::TempDir folder;
    ASSERT_TRUE(test::write_bytes(folder / name, bytes));

    const auto failure = convert_image(folder / name, ConversionFormat::png);

#ifdef _WIN32
    // The librsvg inside libvips' Windows build lays this text out without the panic.
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(test::list_names(folder.path()),
              std::vector<std::string>{"svg-text-font-size-1e30.png"});
    std::error_code removed;
    ASSERT_TRUE(std::filesystem::remove(folder / "svg-text-font-size-1e30.png", removed));
#else
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("画像変換失敗: " + name + " (librsvg ")) << *failure;
    EXPECT_NE(failure->find("librsvg aborted (signal 6)"), std::string::npos) << *failure;
    EXPECT_EQ(test::list_names(folder.path()), std::vector<std::string>{name});
    EXPECT_EQ(test::read_bytes(folder / name), bytes);
#endif

    ASSERT_TRUE(test::write_bytes(folder / "next.svg",
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" "
                                  "height=\"20\"><rect width=\"30\" height=\"20\" "
                                  "fill=\"#2040c0\"/></svg>"));
    const auto next = convert_image(folder / "next.svg", ConversionFormat::png);
    ASSERT_FALSE(next) << *next;
    const auto image = test::decode_image(folder / "next.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 30);
    EXPECT_EQ(image->height, 20);
    const test::Rgba centre = image->at(15, 10);
    EXPECT_EQ(std::vector<int>({centre.r, centre.g, centre.b, centre.a}),
              std::vector<int>({0x20, 0x40, 0xc0, 255}));
}

// A log that keeps its lines.
class Lines : public LogSink {
  public:
    void log(std::string line) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> taken()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct HostileWmfCase {
    const char* label;
    std::function<std::string()> wmf;
};

void PrintTo(const HostileWmfCase& c, std::ostream* os)
{
    *os << c.label;
}

class HostileWmfInDocx : public ::testing::TestWithParam<HostileWmfCase> {};

// Small documents whose WMF made the translation, then outside the helper's limits, take
// gigabytes or minutes in the run's own process (10.5 GiB, 5.3 GiB, 98 s). Translated in the
// helper and bounded there, each picture converts, cut down to what the bounds keep.
TEST_P(HostileWmfInDocx, ConvertsWithinTheBounds)
{
    test::TempDir folder;
    const auto document = folder / "hostile.docx";
    ASSERT_TRUE(test::docx_with_media({{"image1.wmf", GetParam().wmf()}}).write(document));
    Lines lines;

    const ExtractionResult result =
        extract_from_office(document, folder.path(), ConversionFormat::png, lines);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(lines.taken(), std::vector<std::string>{});
    EXPECT_EQ(test::list_names(folder / "hostilemedia"), std::vector<std::string>{"image1.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileWmfInDocx,
    ::testing::Values(HostileWmfCase{"SaveDc40Million",
                                     [] {
                                         std::string saves;
                                         saves.reserve(std::size_t(6) * 40'000'000);
                                         for (int i = 0; i < 40'000'000; ++i)
                                             saves.append("\x03\0\0\0\x1e\0", 6);
                                         return test::WmfBuilder()
                                             .placeable(0, 0, 1000, 1000, 1000)
                                             .rectangle(100, 100, 900, 900)
                                             .raw(saves)
                                             .bytes();
                                     }},
                      HostileWmfCase{"LongExtTextOut1000",
                                     [] {
                                         test::WmfBuilder wmf;
                                         wmf.placeable(0, 0, 1000, 1000, 1000);
                                         const std::string text(32767, 'A');
                                         const std::vector<std::int16_t> advances(text.size(), 10);
                                         for (int i = 0; i < 1000; ++i)
                                             wmf.ext_text_out(10, 10, text, advances);
                                         return wmf.bytes();
                                     }},
                      HostileWmfCase{"StretchDib500",
                                     [] {
                                         test::WmfBuilder wmf;
                                         wmf.placeable(0, 0, 1000, 1000, 1000);
                                         const std::string dib = test::one_bit_dib(2048, 2048);
                                         for (int i = 0; i < 500; ++i)
                                             wmf.stretch_dib(0, 0, 1000, 1000, dib,
                                                             0x008800C6); // SRCAND
                                         return wmf.bytes();
                                     }}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace pixelsieve::engine
