/*
 * Runs convert_image on pictures written into throwaway folders and judges it by what is left
 * there: the names, the bytes, and the size and sampled colours of the decoded target. Where the
 * shared fixtures have no fitting picture, builders here put one together byte by byte or through
 * vips. Tables of cases feed the tests for sources that convert, sources that are refused and
 * vector pictures too large to draw at their own size; single tests cover encoding details,
 * threads, images taken from a PDF and metafiles. Throughout, convert_image returns nothing on
 * success and the line for the user on failure.
 */
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "engine/FileNames.h"
#include "engine/helper/LibwmfSvg.h"
#include "engine/image/ImageConversion.h"
#include "engine/image/MetafileRasterizer.h"
#include "engine/image/VipsRuntime.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnderWine.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::DecodedImage;
using test::Rgba;

// Compares channel by channel, alpha included, and a difference equal to the tolerance still
// passes. JPEG results are compared this way too, with an expected alpha of 255.
bool near(const Rgba& actual, const Rgba& expected, int tolerance)
{
    // The 8-bit channels are promoted to int before the subtraction, so 3 - 250 is -247 and counts
    // as 247 instead of wrapping round.
    return std::abs(actual.r - expected.r) <= tolerance &&
           std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance &&
           std::abs(actual.a - expected.a) <= tolerance;
}

// std::to_string prints the channels as numbers; streamed as they are, 8-bit values would come out
// as characters.
std::string show(const Rgba& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// PNG colour type and bit depth straight from IHDR: "RGBA 8" is what we promise.
std::string png_layout(const std::string& bytes)
{
    // The signature takes 8 bytes, the chunk's length and type 8 more, width and height 8 again,
    // so the depth is byte 24 and the colour type byte 25. The comparison starts at 1 because the
    // signature's first byte is not a letter. Colour type 6 at depth 8 reads "RGBA 8", 8-bit grey
    // "type 0 8".
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0)
        return "not a PNG";
    const int depth = static_cast<unsigned char>(bytes[24]);
    const int type = static_cast<unsigned char>(bytes[25]);
    return (type == 6 ? std::string("RGBA ") : "type " + std::to_string(type) + " ") +
           std::to_string(depth);
}

// A folder with a Japanese and space-holding name, as users' document folders have.
struct Folder {
    // The order of the members matters: path is built from temp, and members are initialised in
    // the order they are declared.
    test::TempDir temp;
    fs::path path = temp / "画像 フォルダ";
    Folder() { fs::create_directories(path); }
    // Names arrive as UTF-8 and are converted here, so the Japanese ones mean the same file on
    // Windows, where a path made from plain chars would be read in another encoding.
    fs::path operator/(std::string_view name) const { return path / platform::from_utf8(name); }
};

// A baseline RGB TIFF as libtiff and ImageMagick write one: the strip first, then the
// directory, here past the first 64 KiB. Left half `left`, right half `right`.
std::string tiff_with_directory_last(int width, int height, Rgba left, Rgba right)
{
    // "II" announces little-endian numbers and "*" is 42, the low byte of the 16-bit magic number.
    // Its zero high byte is added apart, as a literal assigned to a string ends at its first zero.
    std::string out = "II*";
    out += '\0';
    const auto u16 = [&out](unsigned value) {
        out += char(value & 0xff);
        out += char(value >> 8 & 0xff);
    };
    const auto u32 = [&](std::uint32_t value) {
        u16(value & 0xffff);
        u16(value >> 16);
    };
    // Three bytes a pixel: 640 x 480 gives 921600, which puts the directory at offset 921608, far
    // past 64 KiB. TIFF wants that offset to be even, so the number of pixels should be even too.
    const std::uint32_t strip = std::uint32_t(width) * std::uint32_t(height) * 3;
    u32(8 + strip); // the directory, after the strip
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For a width of 640 the columns 0 to 319 are `left`; the case that samples column 600
            // therefore expects `right`.
            const Rgba& c = x < width / 2 ? left : right;
            out += char(c.r);
            out += char(c.g);
            out += char(c.b);
        }
    struct Entry {
        unsigned tag, type;
        std::uint32_t count, value;
    };
    // The first byte after the directory: its 2-byte count, ten entries of 12 bytes and the 4-byte
    // offset of the next directory. Three 16-bit depths don't fit into an entry's 4-byte value, so
    // entry 258 points here.
    const std::uint32_t bits_at = 8 + strip + 2 + 10 * 12 + 4;
    // TIFF asks for entries in ascending order of their tags. Their number is also part of bits_at
    // and is written as the directory's count, so one entry more means changing both places as
    // well.
    const Entry entries[] = {
        {256, 4, 1, std::uint32_t(width)},
        {257, 4, 1, std::uint32_t(height)},
        {258, 3, 3, bits_at},
        {259, 3, 1, 1}, // no compression
        {262, 3, 1, 2}, // RGB
        {273, 4, 1, 8},
        {277, 3, 1, 3},
        {278, 4, 1, std::uint32_t(height)},
        {279, 4, 1, strip},
        {284, 3, 1, 1},
    };
    u16(10);
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        // A single 16-bit value sits at the front of the 4-byte field and is filled up with zeros.
        // The depths have the same type but a count of three, so they take the other branch and
        // write their offset.
        if (e.type == 3 && e.count == 1) {
            u16(e.value);
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0); // no further directory
    // The depths of red, green and blue, at the very place that bits_at has promised; nothing may
    // be written between the directory and them.
    for (int i = 0; i < 3; ++i)
        u16(8);
    return out;
}

// --- successful conversions -----------------------------------------------------------------

struct ConversionCase {
    // One source file and what has to be left of it. The target differs from the source where the
    // format changes the extension, and the expected colour belongs to the one pixel at x, y.
    const char* label;
    const char* source;
    // A function, so that the picture is made when its case runs and not while the table is being
    // set up.
    std::function<std::string()> bytes;
    const char* format;
    const char* target;
    int width, height;
    int x, y; // where to sample the result
    Rgba expected;
    // The largest difference allowed in a channel: 0 where the way from source to target is
    // lossless, a few steps for JPEG, and 40 or more for CMYK, whose colours depend on the
    // conversion.
    int tolerance;
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.label;
}

class ConvertsImage : public ::testing::TestWithParam<ConversionCase> {};

// Takes a source through a whole conversion and then looks at the folder, the file's layout and
// one pixel.
TEST_P(ConvertsImage, WritesTheTargetAndRemovesAChangedSource)
{
    const ConversionCase& c = GetParam();
    Folder folder;
    const std::string bytes = c.bytes();
    // An empty fixture is excused for JPEG 2000 alone, and then only if this vips can't write the
    // format; in other cases it means that the builder failed, which the next check reports.
    if (bytes.empty() && c.source == std::string_view("photo.jpx") &&
        !test::jp2_fixtures_available())
        GTEST_SKIP() << "this vips writes no JPEG 2000 to make the fixture with";
    ASSERT_FALSE(bytes.empty()) << "fixture";
    ASSERT_TRUE(test::write_bytes(folder / c.source, bytes));

    const auto failure = convert_image(folder / c.source, conversion_format_for_setting(c.format));
    ASSERT_FALSE(failure) << *failure;

    // Only the target is left: a changed extension removes the source, the same one keeps it.
    // Where names ignore case (Windows) a target that differs only in case is the source's own
    // file, replaced in place, and the file system keeps the source's spelling.
    const std::string left =
        platform::file_names_ignore_case() && to_lower(c.target) == to_lower(c.source) ? c.source
                                                                                       : c.target;
    // The whole list is compared, so a temporary file left behind fails the test just as a source
    // that was not removed does.
    EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{left});
    const std::string written = test::read_bytes(folder / left);
    const auto image = test::decode_image(folder / left);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    // Holds for both formats, so a source with 16-bit samples has to be brought down first.
    EXPECT_EQ(image->bits, 8);
    // The loader's name shows that the content really is a JPEG and not just the extension; three
    // bands mean that neither alpha nor CMYK got through. The setting is compared in lower case,
    // as the table spells it in both ways.
    if (to_lower(c.format) == "jpeg") {
        EXPECT_EQ(image->loader, "VipsForeignLoadJpegBuffer");
        EXPECT_EQ(image->bands, 3);
    } else {
        EXPECT_EQ(png_layout(written), "RGBA 8");
    }
    const Rgba actual = image->at(c.x, c.y);
    EXPECT_TRUE(near(actual, c.expected, c.tolerance))
        << "got " << show(actual) << ", expected about " << show(c.expected);
}

// Colours and sample points are chosen so that a wrong reading shows. In
// SixteenBitPngToEightBitRgba, for instance, 65535 and 32896 are 255 and 128 times 257, so they
// must come out as 255 and 128; a converter that clipped instead of scaling would give 255 for
// both.
INSTANTIATE_TEST_SUITE_P(
    Sources, ConvertsImage,
    ::testing::Values(
        // Red at alpha 128 on white: 128/255*255 + 127/255*255 = 255, 127/255*255 = 127.
        ConversionCase{"HalfTransparentRedOnWhite",
                       "透過 画像.png",
                       [] {
                           return test::png_bytes(16, 8, {255, 0, 0, 128});
                       },
                       "JPEG",
                       "透過 画像.jpeg",
                       16,
                       8,
                       3,
                       3,
                       {255, 127, 127, 255},
                       4},
        ConversionCase{"TransparentTurnsWhite",
                       "clear.png",
                       [] {
                           // With alpha 0 nothing of the blue may show. A converter that just
                           // dropped the alpha channel would give {0, 0, 255} here.
                           return test::png_bytes(8, 8, {0, 0, 255, 0});
                       },
                       "JPEG",
                       "clear.jpeg",
                       8,
                       8,
                       4,
                       4,
                       {255, 255, 255, 255},
                       2},
        ConversionCase{"GreyPngRewrittenAsRgba",
                       "grey.png",
                       [] { return test::grey_png_bytes(9, 7, 100); },
                       "PNG",
                       "grey.png",
                       9,
                       7,
                       2,
                       2,
                       {100, 100, 100, 255},
                       0},
        ConversionCase{"JpgBecomesJpeg",
                       "image2.jpg",
                       [] {
                           return test::jpeg_bytes(12, 10, {0, 128, 255});
                       },
                       "JPEG",
                       "image2.jpeg",
                       12,
                       10,
                       5,
                       5,
                       {0, 128, 255, 255},
                       6},
        ConversionCase{"JpegEncodedAnewInPlace",
                       "image3.jpeg",
                       [] {
                           return test::jpeg_bytes(12, 10, {40, 200, 40}, 50);
                       },
                       "JPEG",
                       "image3.jpeg",
                       12,
                       10,
                       5,
                       5,
                       {40, 200, 40, 255},
                       8},
        ConversionCase{"UpperCaseJpegEndsAsOneFile",
                       "photo.JPEG",
                       [] {
                           return test::jpeg_bytes(12, 10, {200, 40, 40});
                       },
                       "JPEG",
                       "photo.jpeg",
                       12,
                       10,
                       5,
                       5,
                       {200, 40, 40, 255},
                       8},
        ConversionCase{"UpperCasePngEndsAsOneFile",
                       "pic.PNG",
                       [] {
                           // The colour has to stay exact although the name changes only in case:
                           // the picture is written anew as a PNG, which loses nothing.
                           return test::png_bytes(5, 5, {1, 2, 3, 255});
                       },
                       "png",
                       "pic.png",
                       5,
                       5,
                       1,
                       1,
                       {1, 2, 3, 255},
                       0},
        ConversionCase{"PngToJpegDeletesPng",
                       "img_1_1.png",
                       [] {
                           return test::png_bytes(6, 6, {10, 20, 30, 255});
                       },
                       "jpeg",
                       "img_1_1.jpeg",
                       6,
                       6,
                       3,
                       3,
                       {10, 20, 30, 255},
                       6},
        ConversionCase{"AnimatedGifGivesFirstFrame",
                       "anim.gif",
                       [] {
                           // The second frame is blue, so red in the last corner proves that the
                           // first was taken. The height of 6 also rules out both frames stacked
                           // into one picture of 12 rows.
                           return test::gif_bytes(8, 6, {{255, 0, 0, 255}, {0, 0, 255, 255}});
                       },
                       "PNG",
                       "anim.png",
                       8,
                       6,
                       7,
                       5,
                       {255, 0, 0, 255},
                       0},
        ConversionCase{
            "TiffWithItsDirectoryPast64KiB",
            "page.tif",
            [] {
                // Blue on the left, red on the right: the sample at column 600, row 400 is far
                // into the strip and turns out red only if the picture was read from the right
                // offset and in the right order.
                return tiff_with_directory_last(640, 480, {0, 0, 255, 255}, {255, 0, 0, 255});
            },
            "PNG",
            "page.png",
            640,
            480,
            600,
            400,
            {255, 0, 0, 255},
            0},
        ConversionCase{"MultiPageTiffGivesFirstPage",
                       "scan.tiff",
                       [] {
                           // The first page is blue, the second red. Sampling the last row and
                           // expecting a height of 7, not 14, shows that one page was taken and
                           // that it was the first.
                           return test::tiff_bytes(5, 7, {{0, 0, 255, 255}, {255, 0, 0, 255}});
                       },
                       "JPEG",
                       "scan.jpeg",
                       5,
                       7,
                       2,
                       6,
                       {0, 0, 255, 255},
                       8},
        ConversionCase{"NameWithoutExtensionGainsOne",
                       "image",
                       [] {
                           return test::png_bytes(4, 4, {0, 255, 0, 255});
                       },
                       "JPEG",
                       "image.jpeg",
                       4,
                       4,
                       2,
                       2,
                       {0, 255, 0, 255},
                       6},
        ConversionCase{"SixteenBitPngToEightBitRgba",
                       "deep.png",
                       [] { return test::png16_bytes(4, 3, 65535, 32896, 0); },
                       "PNG",
                       "deep.png",
                       4,
                       3,
                       1,
                       1,
                       {255, 128, 0, 255},
                       1},
        ConversionCase{"PaletteTransparentEntryBecomesAlpha",
                       "palette.png",
                       [] {
                           // This case samples the corner that uses the transparent entry, the
                           // next one the opposite corner with the opaque entry. Both are needed:
                           // a picture made wholly clear or wholly opaque would pass one of them.
                           return test::palette_png_bytes(8, 4, {0, 0, 255, 255});
                       },
                       "PNG",
                       "palette.png",
                       8,
                       4,
                       0,
                       0,
                       {0, 0, 0, 0},
                       0},
        ConversionCase{"PaletteOpaqueEntryKeepsItsColour",
                       "palette.png",
                       [] {
                           return test::palette_png_bytes(8, 4, {0, 0, 255, 255});
                       },
                       "PNG",
                       "palette.png",
                       8,
                       4,
                       7,
                       3,
                       {0, 0, 255, 255},
                       0},
        // CMYK red (no cyan, full magenta and yellow) must come out red, not its complement.
        ConversionCase{"CmykJpegWithoutProfile",
                       "cmyk.jpg",
                       [] { return test::cmyk_jpeg_bytes(8, 8, 0, 255, 255, 0, false); },
                       "PNG",
                       "cmyk.png",
                       8,
                       8,
                       4,
                       4,
                       {230, 30, 40, 255},
                       40},
        ConversionCase{"CmykJpegWithProfile",
                       "cmyk.jpeg",
                       [] { return test::cmyk_jpeg_bytes(8, 8, 0, 255, 255, 0, true); },
                       "PNG",
                       "cmyk.png",
                       8,
                       8,
                       4,
                       4,
                       {230, 30, 40, 255},
                       40},
        ConversionCase{"CmykCyan",
                       "cyan.jpeg",
                       [] { return test::cmyk_jpeg_bytes(8, 8, 255, 0, 0, 0, false); },
                       "JPEG",
                       "cyan.jpeg",
                       8,
                       8,
                       4,
                       4,
                       {0, 160, 230, 255},
                       45},
        ConversionCase{"Jpeg2000",
                       "photo.jpx",
                       [] {
                           return test::jp2_bytes(9, 6, {30, 60, 220, 255});
                       },
                       "PNG",
                       "photo.png",
                       9,
                       6,
                       4,
                       3,
                       {30, 60, 220, 255},
                       1},
        ConversionCase{"BmpThroughQt",
                       "icon.bmp",
                       [] {
                           return test::bmp_bytes(7, 5, {0, 200, 0, 255});
                       },
                       "PNG",
                       "icon.png",
                       7,
                       5,
                       3,
                       2,
                       {0, 200, 0, 255},
                       0},
        ConversionCase{"IcoThroughQt",
                       "favicon.ico",
                       [] {
                           // The alpha of 100 must survive both the reader and the change to PNG;
                           // an icon reader that ignored it would give 255.
                           return test::ico_bytes(16, 16, {200, 0, 200, 100});
                       },
                       "PNG",
                       "favicon.png",
                       16,
                       16,
                       8,
                       8,
                       {200, 0, 200, 100},
                       1},
        ConversionCase{"TgaThroughQt",
                       "texture.tga",
                       [] {
                           return test::tga_bytes(6, 4, {10, 20, 250, 255});
                       },
                       "JPEG",
                       "texture.jpeg",
                       6,
                       4,
                       2,
                       2,
                       {10, 20, 250, 255},
                       8},
        // Whole image data without the closing IEND chunk, as some writers leave it, or with
        // that chunk cut: every common decoder reads them.
        ConversionCase{"PngWithoutIend",
                       "no-end.png",
                       [] {
                           const std::string whole = test::png_bytes(9, 5, {0, 200, 0, 255});
                           // IEND has no data, so the whole chunk is 12 bytes: length, type and
                           // CRC of four bytes each. Cutting 12 removes exactly that chunk and
                           // leaves the image data complete.
                           return whole.substr(0, whole.size() - 12);
                       },
                       "PNG",
                       "no-end.png",
                       9,
                       5,
                       4,
                       2,
                       {0, 200, 0, 255},
                       0},
        ConversionCase{"PngCutInsideIend",
                       "cut-end.png",
                       [] {
                           const std::string whole = test::png_bytes(9, 5, {0, 0, 200, 255});
                           // Six bytes less leave the chunk's length and the first two letters of
                           // its type, so a reader meets a chunk header that stops in the middle.
                           return whole.substr(0, whole.size() - 6);
                       },
                       "JPEG",
                       "cut-end.jpeg",
                       9,
                       5,
                       4,
                       2,
                       {0, 0, 200, 255},
                       4}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConvertImage, NameNearTheFileSystemLimitConverts)
{
    // 80 three-byte characters: 244 bytes with ".png", 245 with ".jpeg", under 255.
    std::string stem_text;
    // The margin is small: 245 bytes for the target leave 10 up to the limit, so a temporary file
    // named after the target with a longer addition could not be created.
    for (int i = 0; i < 80; ++i)
        stem_text += "画";
    Folder folder;
    ASSERT_TRUE(test::write_bytes(folder / (stem_text + ".png"), test::png_bytes(3, 3)));
    const auto failure = convert_image(folder / (stem_text + ".png"), ConversionFormat::jpeg);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{stem_text + ".jpeg"});
}

TEST(ConvertImage, JpegSourceIsReplacedByANewEncoding)
{
    Folder folder;
    const std::string original = test::jpeg_bytes(32, 32, {90, 60, 30}, 40);
    // Source and target are the same path here, so the old file must stay readable until the new
    // one is complete.
    ASSERT_TRUE(test::write_bytes(folder / "写真 1.jpeg", original));
    ASSERT_FALSE(convert_image(folder / "写真 1.jpeg", ConversionFormat::jpeg));
    const std::string written = test::read_bytes(folder / "写真 1.jpeg");
    // Differing bytes show that the picture was encoded again; leaving the file alone because it
    // already is a JPEG would fail here.
    EXPECT_NE(written, original);
    EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{"写真 1.jpeg"});
}

// What a JPEG's markers say about how it was encoded.
struct JpegMarks {
    // Stays at -1 when the file has no quantisation table in front of its scan, which can't be
    // mistaken for a real value, as those start at 1.
    int first_luma_quantiser = -1;     // 2 at quality 95 with the standard tables
    std::vector<int> sampling_factors; // 0x11 per component: no chroma subsampling
    bool has_metadata = false;         // APP1 (Exif, XMP) or APP2 (ICC profile)
};

// Walks the segments from byte 2, just after the start marker, up to the scan. A segment is 0xFF,
// the marker, a big-endian 16-bit length and the body; the walk also ends at the end of the bytes
// or where no 0xFF stands. The checks on the size keep the reads inside the string even for a
// damaged file.
JpegMarks jpeg_marks(const std::string& bytes)
{
    JpegMarks marks;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(bytes[at + 1]);
        const std::size_t length = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                                   static_cast<unsigned char>(bytes[at + 3]);
        const std::size_t body = at + 4;
        // The body's first byte holds the table's precision and number, the second its first
        // value. Just the first table is noted, as the encoder writes the one for luma before the
        // one for chroma.
        if (marker == 0xDB && marks.first_luma_quantiser < 0 && body + 1 < bytes.size())
            marks.first_luma_quantiser = static_cast<unsigned char>(bytes[body + 1]);
        // The frame header: a byte of precision, two each for height and width, then the number of
        // components at body + 5. Three bytes follow for each component, with the sampling factors
        // in the middle one, so for the second component they are at body + 10.
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && body + 6 < bytes.size()) {
            const int components = static_cast<unsigned char>(bytes[body + 5]);
            for (int i = 0; i < components && body + 6 + 3 * i + 1 < bytes.size(); ++i)
                marks.sampling_factors.push_back(
                    static_cast<unsigned char>(bytes[body + 6 + 3 * i + 1]));
        }
        // APP0, the ordinary JFIF header, is left out on purpose: it says nothing about the source
        // and may stay.
        if (marker == 0xE1 || marker == 0xE2)
            marks.has_metadata = true;
        // Behind this marker comes the compressed data, which has no segment lengths to follow, so
        // the walk has to end here.
        if (marker == 0xDA)
            break;
        // The length counts its own two bytes but not the two of the marker: a table segment of
        // length 67 moves the position on by 69.
        at += 2 + length;
    }
    return marks;
}

// A camera JPEG, 64 x 32, red on its left half and blue on its right, tagged with `orientation`.
std::string oriented_jpeg(int orientation)
{
    // vips is called directly below and must be started first, as this may run before a conversion
    // has done so.
    EXPECT_FALSE(start_vips());
    // The samples start as zeros, so green need not be set.
    std::vector<unsigned char> rgb(64 * 32 * 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            unsigned char* p = &rgb[(y * 64 + x) * 3];
            p[0] = x < 32 ? 255 : 0;
            p[2] = x < 32 ? 0 : 255;
        }
    // vips takes its own copy of the samples, so the image doesn't depend on how long the vector
    // lives.
    VipsImage* image =
        vips_image_new_from_memory_copy(rgb.data(), rgb.size(), 64, 32, 3, VIPS_FORMAT_UCHAR);
    // Set on the image in memory; the saver writes it into the file's Exif data, where a converter
    // finds it as it would in a camera's picture.
    vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    void* buffer = nullptr;
    size_t size = 0;
    vips_jpegsave_buffer(image, &buffer, &size, "Q", 95, nullptr);
    g_object_unref(image);
    // The buffer comes from GLib's allocator: its bytes are copied into the string first, then it
    // is released with g_free.
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// The target carries no orientation tag, so the pixels must be turned upright: orientation 6
// (held turned right) shows the red half on top, orientation 8 at the bottom.
TEST(ConvertImage, CameraOrientationIsAppliedToThePixels)
{
    // Orientations 6 and 8 swap width and height. With 1 and 3 the size stays and the left column
    // lies in one half from top to bottom, so both samples are equal: red as stored, blue once 3
    // has turned the picture by 180 degrees.
    const struct {
        int orientation;
        const char* format;
        int width, height;
        Rgba top, bottom;
    } cases[] = {
        {1, "PNG", 64, 32, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {6, "PNG", 32, 64, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {8, "JPEG", 32, 64, {0, 0, 255, 255}, {255, 0, 0, 255}},
        {3, "JPEG", 64, 32, {0, 0, 255, 255}, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        Folder folder;
        ASSERT_TRUE(test::write_bytes(folder / "写真.jpg", oriented_jpeg(c.orientation)));
        ASSERT_FALSE(convert_image(folder / "写真.jpg", conversion_format_for_setting(c.format)));
        const auto image = test::decode_image(folder / (std::string("写真.") + to_lower(c.format)));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // Sample the left column's top and bottom, away from the edges.
        EXPECT_TRUE(near(image->at(4, 4), c.top, 40)) << show(image->at(4, 4));
        // Five rows from the end is row 59 of 64 or 27 of 32, well inside the lower half. The wide
        // tolerance allows for JPEG's losses in source and target but still tells red from blue.
        EXPECT_TRUE(near(image->at(4, image->height - 5), c.bottom, 40))
            << show(image->at(4, image->height - 5));
    }
}

TEST(ConvertImage, JpegIsQuality95WithFullChromaAndNoMetadata)
{
    Folder folder;
    // The source carries an ICC profile; the target is a fresh canvas without it.
    ASSERT_TRUE(test::write_bytes(folder / "profiled.jpg",
                                  test::cmyk_jpeg_bytes(16, 16, 0, 255, 255, 0, true)));
    // The source has four bands and a profile, so three sampling factors and no metadata below
    // show a newly built picture and not a copied one.
    ASSERT_FALSE(convert_image(folder / "profiled.jpg", ConversionFormat::jpeg));
    const JpegMarks marks = jpeg_marks(test::read_bytes(folder / "profiled.jpeg"));
    // libjpeg scales its standard table by 200 - 2 * 95 = 10 percent at quality 95: the first
    // entry, 16, becomes (16 * 10 + 50) / 100 = 2 in whole numbers.
    EXPECT_EQ(marks.first_luma_quantiser, 2);
    // Chroma stored at half size would show as 0x22 for the first component.
    EXPECT_EQ(marks.sampling_factors, (std::vector<int>{0x11, 0x11, 0x11}));
    EXPECT_FALSE(marks.has_metadata);
}

// A textured picture (gradients, a checker, noise-like stripes) of `bands` bands (1 grey,
// 2 grey + alpha, 3 RGB, 4 RGBA with alpha from 0 to 255) saved by vips as `suffix`
// (".jpg[Q=85]", ".png"): flat colours would hide rounding differences.
std::string textured_bytes(int bands, const char* suffix)
{
    EXPECT_FALSE(start_vips());
    constexpr int width = 96, height = 80;
    // One byte for each sample, bands side by side, which is the layout the index below and vips
    // both expect.
    std::vector<unsigned char> pixels(std::size_t(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(std::size_t(y) * width + x) * bands];
            // In this order: a ramp from 0 to 255 across the width, a checker of 8-pixel squares
            // with the values 20 and 200, fine stripes that wrap at 256, and the slanted ramp used
            // for alpha.
            const int values[4] = {x * 255 / (width - 1), ((x / 8 + y / 8) % 2) * 180 + 20,
                                   (x * 37 + y * 91) % 256, (x * 5 + y * 3) % 256};
            // With an even number of bands the last one is alpha and takes values[3]. For two
            // bands that gives the ramp and the alpha, not the ramp and the checker.
            for (int b = 0; b < bands; ++b)
                p[b] = static_cast<unsigned char>(b == bands - 1 && bands % 2 == 0 ? values[3]
                                                                                   : values[b]);
        }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       bands, VIPS_FORMAT_UCHAR);
    // Marks one or two bands as grey, so that the saver writes a grey file and takes the second
    // band for its alpha.
    if (bands < 3)
        image->Type = VIPS_INTERPRETATION_B_W;
    void* buffer = nullptr;
    size_t size = 0;
    // The suffix picks the saver and can carry its options, as in ".jpg[Q=85]".
    const int saved = vips_image_write_to_buffer(image, suffix, &buffer, &size, nullptr);
    g_object_unref(image);
    EXPECT_EQ(saved, 0) << take_vips_errors();
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// The JPEG as the canvas path makes it for any source: the picture as 8-bit sRGB with an
// alpha channel (255 where it had none), flattened on white, encoded at quality 95, 4:4:4.
std::string jpeg_through_the_canvas(const std::string& source)
{
    // A reference made with vips alone, without convert_image, so that the comparison has
    // something independent to hold on to. Quality, stripping and subsampling have to match the
    // converter's settings; if one side changes, the bytes part.
    EXPECT_FALSE(start_vips());
    // The image reads from the string while it is computed, so `source` has to live until the JPEG
    // has been saved.
    VipsImage* image = vips_image_new_from_buffer(source.data(), source.size(), "", nullptr);
    EXPECT_TRUE(image) << take_vips_errors();
    if (!image)
        return {};
    // Runs one operation on `image` and takes its output in its place.
    const auto step = [&image](const std::function<int(VipsImage**)>& operation) {
        VipsImage* next = nullptr;
        // A fatal check inside a lambda leaves just the lambda. `image` is then still the last
        // good picture, so the later steps and the final unref have a valid object to work on.
        ASSERT_EQ(operation(&next), 0) << take_vips_errors();
        // The new image holds its own reference to the one it is computed from, so ours can go;
        // `image` thus owns exactly one reference from step to step.
        g_object_unref(image);
        image = next;
    };
    // The embedded profile comes first: it describes the samples as stored and would no longer fit
    // after another change of colour space. What comes out is sRGB already, so the next step is
    // often skipped.
    if (vips_image_get_typeof(image, VIPS_META_ICC_NAME))
        step([&](VipsImage** out) {
            return vips_icc_transform(image, out, "srgb", "embedded", TRUE, nullptr);
        });
    // Grey, CMYK without a profile and 16-bit pictures come through here. An 8-bit sRGB picture is
    // left as it is.
    if (vips_image_get_interpretation(image) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image) != VIPS_FORMAT_UCHAR)
        step([&](VipsImage** out) {
            return vips_colourspace(image, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    if (vips_image_get_format(image) != VIPS_FORMAT_UCHAR)
        step([&](VipsImage** out) { return vips_cast_uchar(image, out, nullptr); });
    // Three bands mean that there is no alpha, so an opaque one is added. Flattening then gives
    // back the same colours, which is why the shorter way for opaque pictures can reach the same
    // bytes.
    if (vips_image_get_bands(image) == 3)
        step([&](VipsImage** out) { return vips_bandjoin_const1(image, out, 255.0, nullptr); });
    // One value for each colour band. The array is ours and is released once the operation has
    // been built with it.
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    step([&](VipsImage** out) { return vips_flatten(image, out, "background", white, nullptr); });
    vips_area_unref(VIPS_AREA(white));
    void* buffer = nullptr;
    size_t size = 0;
    // The image is computed while it is being saved, so a failure in one of the earlier steps may
    // not show until here.
    EXPECT_EQ(vips_jpegsave_buffer(image, &buffer, &size, "Q", 95, "strip", TRUE, "subsample_mode",
                                   VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr),
              0);
    g_object_unref(image);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// Opaque pictures skip the white canvas; the file must be the one the canvas gives, byte for
// byte, on one thread and on several, and pictures with alpha still take the canvas.
TEST(ConvertImage, JpegOfAnOpaquePictureIsTheCanvasPathsBytes)
{
    // The first five pictures are opaque, the last two have an alpha from 0 to 255. Grey and CMYK
    // are among them because they need a change of colours before the encoder sees them.
    const struct {
        const char* label;
        const char* name;
        std::function<std::string()> bytes;
    } cases[] = {
        {"RGB JPEG", "photo.jpg", [] { return textured_bytes(3, ".jpg[Q=85]"); }},
        {"grey JPEG", "grey.jpeg", [] { return textured_bytes(1, ".jpg[Q=85]"); }},
        {"CMYK JPEG with a profile", "cmyk.jpg",
         [] { return test::cmyk_jpeg_bytes(40, 24, 30, 200, 90, 10, true); }},
        {"RGB PNG", "opaque.png", [] { return textured_bytes(3, ".png"); }},
        {"grey PNG", "grey.png", [] { return textured_bytes(1, ".png"); }},
        {"RGBA PNG", "translucent.png", [] { return textured_bytes(4, ".png"); }},
        {"grey + alpha PNG", "grey-alpha.png", [] { return textured_bytes(2, ".png"); }},
    };
    // Seven pictures with one and with four threads. The reference doesn't know of the number, so
    // its equality in both rounds shows that threads don't alter the file.
    for (const int threads : {1, 4})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads) + " threads");
            const std::string source = c.bytes();
            ASSERT_FALSE(source.empty());
            Folder folder;
            ASSERT_TRUE(test::write_bytes(folder / c.name, source));
            // With the task's target left empty the picture is written under its default name,
            // which the test then asks for from default_conversion_target.
            ASSERT_EQ(convert_image(ConversionTask{folder / c.name, {}, {}}, ConversionFormat::jpeg,
                                    threads),
                      std::nullopt);
            const fs::path written =
                default_conversion_target(folder / c.name, ConversionFormat::jpeg);
            // Bytes are compared, not pixels, so a difference in rounding, tables or markers
            // counts as well.
            EXPECT_EQ(test::read_bytes(written), jpeg_through_the_canvas(source));
        }
}

TEST(ConvertImage, ConversionsFromSeveralThreadsAllSucceed)
{
    Folder folder;
    constexpr int threads = 4, files = 3;
    // Twelve files whose names hold both indexes, so no two threads work on the same file. The
    // colours differ too, which would show a picture that ended up under another's name.
    for (int t = 0; t < threads; ++t)
        for (int f = 0; f < files; ++f)
            ASSERT_TRUE(test::write_bytes(
                folder / ("t" + std::to_string(t) + "_" + std::to_string(f) + ".png"),
                test::png_bytes(64, 64, {std::uint8_t(t * 60), std::uint8_t(f * 100), 7, 200})));
    // A slot for each thread, which collects its failure texts without a lock. They are checked on
    // the main thread after the joins.
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int f = 0; f < files; ++f) {
                const auto name = "t" + std::to_string(t) + "_" + std::to_string(f) + ".png";
                // Odd threads write JPEG and even ones PNG, so both encoders are at work at the
                // same time.
                if (auto failure = convert_image(folder / name, t % 2 ? ConversionFormat::jpeg
                                                                      : ConversionFormat::png))
                    failures[t] += *failure;
            }
        });
    for (auto& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], "");
        for (int f = 0; f < files; ++f) {
            const auto name =
                "t" + std::to_string(t) + "_" + std::to_string(f) + (t % 2 ? ".jpeg" : ".png");
            const auto image = test::decode_image(folder / name);
            ASSERT_TRUE(image) << name;
            // Just the PNG files are compared exactly. The JPEG ones are lossy and, with an alpha
            // of 200, were laid on white, so their colours differ from the source's.
            if (t % 2 == 0) {
                const Rgba expected{std::uint8_t(t * 60), std::uint8_t(f * 100), 7, 200};
                EXPECT_TRUE(near(image->at(10, 10), expected, 0)) << name;
            }
        }
    }
}

TEST(ConvertImage, JpxImagesOfACorpusPdfConvert)
{
    // libvips 8.14's own JPEG 2000 loader corrupts the heap on these palette JPX images.
    test::TempDir out;
    run::MessageQueue queue;
    const fs::path document = test::corpus_path("pdf/test_2904.pdf");
    // The document as a whole fails on a later, damaged image; the JPX files before it stay.
    extract_from_pdf(document, out.path(), ConversionFormat::none, queue);
    // Asked for and not spelled out, as the extraction chooses the folder from the document's
    // path.
    const fs::path folder = output_folder_for(out.path(), document);
    int converted = 0;
    for (const std::string& name : test::list_names(folder)) {
        // The document holds images of other kinds too, which are not what is tested here.
        if (last_extension(name) != ".jpx")
            continue;
        SCOPED_TRACE(name);
        const auto failure = convert_image(folder / name, ConversionFormat::png);
        ASSERT_FALSE(failure) << *failure;
        const auto image = test::decode_image(folder / (stem(name) + ".png"));
        ASSERT_TRUE(image);
        EXPECT_EQ(png_layout(test::read_bytes(folder / (stem(name) + ".png"))), "RGBA 8");
        ++converted;
    }
    // Had the extraction given no JPX file, the loop would have checked nothing and the test would
    // pass without this line.
    EXPECT_GT(converted, 0) << "no JPX image was extracted";
}

// --- failures -------------------------------------------------------------------------------

std::string placeable_wmf(std::int16_t right, std::int16_t bottom, std::uint16_t inch)
{
    // Builds the smallest such file: a placeable header of 22 bytes, the metafile header of 18 and
    // an end record of 6. Nothing is drawn in it, so its size comes from the header alone.
    std::string out;
    auto le16 = [&](unsigned v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto le32 = [&](std::uint32_t v) {
        le16(v & 0xffff);
        le16(v >> 16);
    };
    le32(0x9AC6CDD7);
    le16(0); // hmf
    le16(0);
    le16(0);
    // The far corner, the near one being 0, 0. With `inch` units to the inch, 6000 units at 96 are
    // 62.5 inches, or 6000 pixels at 96 dpi.
    le16(std::uint16_t(right));
    le16(std::uint16_t(bottom));
    le16(inch);
    le32(0);
    // The exclusive or of the ten 16-bit words written so far, which are 20 bytes. It has to be
    // computed after they are in place, and a later change to one of these fields makes it wrong.
    unsigned checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^=
            static_cast<unsigned char>(out[i]) | (static_cast<unsigned char>(out[i + 1]) << 8);
    le16(checksum);
    le16(1);      // in a file
    le16(9);      // header words
    le16(0x0300); // version
    // Sizes are counted in 16-bit words, and the placeable header isn't part of them: 9 for the
    // header and 3 for the end record are 12 words, or 24 bytes.
    le32(9 + 3);  // file words
    le16(0);      // objects
    le32(3);      // largest record
    le16(0);
    le32(3); // META_EOF
    le16(0);
    return out;
}

std::string emf_claiming_bounds(std::int32_t right, std::int32_t bottom)
{
    // Two records, a header of 108 bytes and an end record of 20. As nothing is drawn, the claimed
    // bounds alone decide how large the picture is taken to be.
    std::string out;
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    le32(1);                                     // EMR_HEADER
    le32(108);                                   // record size
    // Left and top are 0, so -1 for right and bottom puts the far edge before the near one: that
    // is the empty picture of EmfWithEmptyBounds.
    for (std::int32_t v : {0, 0, right, bottom}) // bounds
        le32(std::uint32_t(v));
    // The same numbers again, though EMF counts the frame in hundredths of a millimetre and the
    // bounds in device units.
    for (std::int32_t v : {0, 0, right, bottom}) // frame
        le32(std::uint32_t(v));
    le32(0x464D4520); // " EMF"
    le32(0x10000);
    le32(108 + 20); // file bytes
    le32(2);        // records
    le32(1);        // handles and reserved (two 16-bit words)
    le32(0);        // description length
    le32(0);        // description offset
    le32(0);        // palette entries
    le32(1920);     // reference device, pixels
    le32(1080);
    le32(508); // and millimetres
    le32(286);
    // The fields above come to 88 bytes. Zeros fill the rest of the size given in the header, so
    // that the end record starts where a reader looks for it.
    while (out.size() < 108)
        out += '\0';
    le32(14); // EMR_EOF
    le32(20);
    le32(0);
    le32(16);
    // An end record closes with its own size once more, so this has to equal the 20 written three
    // numbers earlier.
    le32(20);
    return out;
}

// One source that must be refused, with a piece of the reason where its wording matters.
struct FailureCase {
    const char* label;
    const char* source;
    std::function<std::string()> bytes;
    const char* format;
    const char* reason_part; // "" when any reason will do
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.label;
}

class RefusesImage : public ::testing::TestWithParam<FailureCase> {};

// A refusal has to name the file and give a reason, and the folder must look as if nothing had
// been tried.
TEST_P(RefusesImage, ReportsWhyAndLeavesTheFolderAsItWas)
{
    const FailureCase& c = GetParam();
    Folder folder;
    const std::string bytes = c.bytes();
    ASSERT_TRUE(test::write_bytes(folder / c.source, bytes));

    const auto failure = convert_image(folder / c.source, conversion_format_for_setting(c.format));
    ASSERT_TRUE(failure);
    // The message has a fixed form, the file's name followed by the reason in brackets. The prefix
    // must stand at the very start, so no folder may come before the name.
    const std::string prefix = std::string("画像変換失敗: ") + c.source + " (";
    EXPECT_EQ(failure->rfind(prefix, 0), 0u) << *failure;
    EXPECT_EQ(failure->back(), ')') << *failure;
    // One character more than the prefix would be just the closing bracket, so a longer message
    // means that there is some text between the brackets.
    EXPECT_GT(failure->size(), prefix.size() + 1) << "empty reason";
    // Searching for an empty text succeeds at position 0, so the cases without a set wording pass
    // here.
    EXPECT_NE(failure->find(c.reason_part), std::string::npos) << *failure;
    EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{c.source});
    // The name alone would not show a source that was cut short or written over.
    EXPECT_EQ(test::read_bytes(folder / c.source), bytes);
}

// The content decides and not the name: TextNamedPng ends in .png but holds text. The PNG that
// claims 60000 x 60000 stands for 3600000000 pixels and has to be refused from its header.
// FormatWithoutEncoder has a good picture and fails over the setting instead.
INSTANTIATE_TEST_SUITE_P(
    Sources, RefusesImage,
    ::testing::Values(FailureCase{"TextNamedPng", "メモ 1.png",
                                  [] { return std::string("これは画像ではありません。\n"); },
                                  "JPEG", "not an image"},
                      FailureCase{"EmptyFile", "empty.png", [] { return std::string(); }, "PNG",
                                  "empty"},
                      FailureCase{"TruncatedJpeg", "cut.jpg",
                                  [] {
                                      const std::string whole = test::jpeg_bytes(64, 64, {1, 2, 3});
                                      // Half of the bytes keep a valid header, so the damage shows
                                      // up when the pixels are read and not when the file is
                                      // opened.
                                      return whole.substr(0, whole.size() / 2);
                                  },
                                  "PNG", ""},
                      FailureCase{"PngClaiming60000Squared", "bomb.png",
                                  [] { return test::png_claiming_size(60000, 60000); }, "JPEG",
                                  "above the limit"},
                      FailureCase{"BmpClaimingHugeSize", "bomb.bmp",
                                  [] {
                                      // Starts from a real bitmap and changes just the two sizes,
                                      // so nothing but the claim is wrong with it.
                                      std::string bmp = test::bmp_bytes(2, 2, {1, 2, 3, 255});
                                      // BITMAPINFOHEADER width and height at offsets 18 and 22.
                                      for (int at : {18, 22}) {
                                          // The lowest byte comes first: 0x60 and 0xEA make
                                          // 0xEA60, which is 234 * 256 + 96 = 60000.
                                          bmp[at] = '\x60';
                                          bmp[at + 1] = '\xea'; // 60000
                                          bmp[at + 2] = bmp[at + 3] = '\0';
                                      }
                                      return bmp;
                                  },
                                  "PNG", ""},
                      FailureCase{"EmfWithEmptyBounds", "empty.emf",
                                  [] { return emf_claiming_bounds(-1, -1); }, "PNG", "empty"},
                      FailureCase{"FormatWithoutEncoder", "ok.png",
                                  [] { return test::png_bytes(2, 2); }, "BMP", "no encoder"}),
    [](const auto& info) { return std::string(info.param.label); });

// The width and height in a PNG's header.
std::pair<int, int> png_size(const fs::path& path)
{
    // Takes the size from the header because decoding would be costly: 15492 x 11618 pixels of
    // four bytes are about 720 million bytes.
    const std::string head = test::read_bytes(path).substr(0, 24);
    if (head.size() < 24)
        return {0, 0};
    // Big-endian, unlike the builders above. The bytes are widened to 32 unsigned bits before the
    // shift, since a high byte shifted by 24 could overflow a signed int.
    const auto be32 = [&](std::size_t at) {
        return int(std::uint32_t(static_cast<unsigned char>(head[at])) << 24 |
                   std::uint32_t(static_cast<unsigned char>(head[at + 1])) << 16 |
                   std::uint32_t(static_cast<unsigned char>(head[at + 2])) << 8 |
                   std::uint32_t(static_cast<unsigned char>(head[at + 3])));
    };
    // Width and height are the first two fields of IHDR, behind the 8-byte signature and the
    // chunk's length and type.
    return {be32(16), be32(20)};
}

// A drawing that claims more than the limits allow, with the size it has to be scaled down to.
struct LargeVectorCase {
    const char* label;
    const char* source;
    std::function<std::string()> bytes;
    int width; // what it is drawn at
    int height;
};

void PrintTo(const LargeVectorCase& c, std::ostream* os)
{
    *os << c.label;
}

class LargeVectorPicture : public ::testing::TestWithParam<LargeVectorCase> {};

// A vector picture's size is a number in its file: one larger than the pixel limit (or, for
// metafiles, than the long side's cap) is drawn scaled down to fit, keeping its aspect ratio,
// where a raster picture of that size is refused (PngClaiming60000Squared above).
TEST_P(LargeVectorPicture, IsDrawnScaledDownToFit)
{
    const LargeVectorCase& c = GetParam();
    Folder folder;
    ASSERT_TRUE(test::write_bytes(folder / c.source, c.bytes()));

    const auto failure = convert_image(folder / c.source, ConversionFormat::png);

    ASSERT_FALSE(failure) << *failure;
    const fs::path png = fs::path(folder / c.source).replace_extension(".png");
    EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{png.filename().string()});
    const auto [width, height] = png_size(png);
    // Windows' svgload rounds the other side to the nearest row.
    EXPECT_NEAR(width, c.width, 1);
    EXPECT_NEAR(height, c.height, 1);
    // Multiplied in 64 bits, so that a picture that was not scaled at all, such as 100000 x 50000,
    // is seen as too large and doesn't wrap round to a small number.
    EXPECT_LE(std::uint64_t(width) * std::uint64_t(height), max_image_pixels);
}

// The SVG sizes are the largest that fit the pixel limit: 15492 x 11618 and 18973 x 9486 both come
// to just under 180 million. Metafiles are held by their long side: 32767 x 16383 becomes 4096
// wide and 4096 * 16383 / 32767 = 2047.9, so 2048, high. The EMF bounds lie just below the largest
// 32-bit number, so sums or products of them need a wider type.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LargeVectorPicture,
    ::testing::Values(
        // As three real files give it: a viewBox and nothing else, 588 million pixels.
        LargeVectorCase{"SvgViewBoxOnly", "plan.svg",
                        [] {
                            // A scale of about 0.553 on both sides takes 28002 x 20999 to 15492 x
                            // 11618.
                            return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                               "viewBox=\"0 0 28002 20999\"><rect x=\"10\" "
                                               "width=\"100\" height=\"100\"/></svg>");
                        },
                        15492, 11618},
        LargeVectorCase{"SvgWidthAndHeight", "big.svg",
                        [] {
                            // Here the size comes from the attributes and there is no viewBox, so
                            // the scaling can't rely on one being present. 5000000000 pixels are
                            // more than 32 bits can count.
                            return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                               "width=\"100000\" height=\"50000\"/>");
                        },
                        18973, 9486},
        LargeVectorCase{"WmfPlaceableBounds", "huge.wmf",
                        [] { return placeable_wmf(32767, 16383, 1); }, 4096, 2048},
        LargeVectorCase{"EmfBounds", "huge.emf",
                        [] { return emf_claiming_bounds(0x7ffffff0, 0x3ffffff0); }, 4096, 2048}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConvertImage, FailedWriteLeavesSourceAndNoPartialTarget)
{
    Folder folder;
    const std::string bytes = test::png_bytes(4, 4, {9, 9, 9, 255});
    ASSERT_TRUE(test::write_bytes(folder / "pic.png", bytes));
    fs::create_directory(folder / "pic.jpeg"); // the target name is taken by a folder

    // The picture itself is good, so the conversion gets as far as putting the target in place
    // before it fails.
    const auto failure = convert_image(folder / "pic.png", ConversionFormat::jpeg);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("画像変換失敗: pic.png (", 0), 0u) << *failure;
    // Both names are the ones from before: the source was not removed and no temporary file lies
    // beside it.
    EXPECT_EQ(test::list_names(folder.path), (std::vector<std::string>{"pic.jpeg", "pic.png"}));
    // The result must not have been moved into the folder that holds the target's name either.
    EXPECT_TRUE(test::list_names(folder / "pic.jpeg").empty());
    EXPECT_EQ(test::read_bytes(folder / "pic.png"), bytes);
}

#ifndef _WIN32
// The folder turned unsearchable once the pixels were read (here a link to itself stands in
// its place, as taking away the rights does nothing to root): no temporary name can be
// looked at, and the search for one must end with the reason.
TEST(ConvertImage, FolderUnsearchableAfterTheReadIsAFailure)
{
    Folder folder;
    const std::string bytes = test::png_bytes(4, 4, {9, 9, 9, 255});
    ASSERT_TRUE(test::write_bytes(folder / "pixels.png", bytes));
    // The link points to itself, so looking up a name below it fails with an error that isn't "not
    // found". A search that takes such an error for a name in use would go on without end.
    fs::create_symlink("looped", folder / "looped");
    // The third path is the file that the pixels are read from, while source and target give the
    // names. Reading therefore succeeds and the trouble starts with the temporary file.
    const ConversionTask task{folder / "looped" / "pic.png", folder / "looped" / "pic.jpeg",
                              folder / "pixels.png"};

    const auto failure = convert_image(task, ConversionFormat::jpeg, 1);
    ASSERT_TRUE(failure);
    // The message names the source, pic.png, and not pixels.png, from which the pixels really
    // came.
    EXPECT_EQ(
        failure->rfind("画像変換失敗: pic.png (cannot make a temporary file in the folder: ", 0),
        0u)
        << *failure;
    // pixels.png is missing from the list: the file handed over for its pixels is gone after the
    // conversion, even after a failed one.
    EXPECT_EQ(test::list_names(folder.path), (std::vector<std::string>{"looped"}));
}
#endif

TEST(ConvertImage, MissingSourceIsAFailureNotAThrow)
{
    Folder folder;
    // The file was not created. The failure must come back as a value like the others, and the
    // empty folder shows that no target was begun.
    const auto failure = convert_image(folder / "無い.png", ConversionFormat::png);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("画像変換失敗: 無い.png (", 0), 0u) << *failure;
    EXPECT_TRUE(test::list_names(folder.path).empty());
}

// --- metafiles ------------------------------------------------------------------------------

// Corpus files that Debian's libraries can't draw at all (see the corpus MANIFEST). 61338.wmf,
// which has no EOF record and which libwmf refuses, draws through the translation to EMF.
// Windows' GDI+ draws them all; Wine's draws these two blank.
#ifdef _WIN32
const std::set<std::string> undrawable;
const std::set<std::string> blank_under_wine = {"61294.emf", "nested_wmf.emf"};
#else
// Files listed here must fail, so when a newer library learns to draw one of them the test reports
// it and the name has to be taken out.
const std::set<std::string> undrawable = {"61294.emf"};
const std::set<std::string> blank_under_wine;
#endif

TEST(ConvertImage, EveryCorpusMetafileConvertsOrFailsCleanly)
{
    for (const char* kind : {"metafiles/emf", "metafiles/wmf"}) {
        for (const std::string& name : test::list_names(test::corpus_path(kind))) {
            SCOPED_TRACE(name);
            Folder folder;
            const std::string bytes = test::read_bytes(test::corpus_path(kind) / name);
            // An empty read would mean a missing corpus file, which would otherwise look like a
            // fault of the conversion.
            ASSERT_FALSE(bytes.empty());
            ASSERT_TRUE(test::write_bytes(folder / name, bytes));
            const auto failure = convert_image(folder / name, ConversionFormat::png);
            // A refusal is held to the same rules as in the table above: the name at the start of
            // the message and the source alone in the folder.
            if (undrawable.count(name)) {
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->rfind("画像変換失敗: " + name + " (", 0), 0u) << *failure;
                EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{name});
                continue;
            }
            ASSERT_FALSE(failure) << *failure;
            const std::string target = stem(name) + ".png";
            EXPECT_EQ(test::list_names(folder.path), std::vector<std::string>{target});
            const auto image = test::decode_image(folder / target);
            ASSERT_TRUE(image);
            EXPECT_EQ(png_layout(test::read_bytes(folder / target)), "RGBA 8");
            EXPECT_LE(std::max(image->width, image->height), max_metafile_side);
            // Collects colours until there are two, which is enough to tell that something was
            // drawn; both loops then end early. A picture in a single colour goes through all its
            // pixels and leaves the set with one.
            std::set<std::uint32_t> colours;
            for (int y = 0; y < image->height && colours.size() < 2; ++y)
                for (int x = 0; x < image->width && colours.size() < 2; ++x) {
                    const Rgba c = image->at(x, y);
                    // The four channels are packed into one number, alpha included, so black on a
                    // clear ground counts as two colours even if both have the same red, green and
                    // blue.
                    colours.insert(std::uint32_t(c.r) << 24 | c.g << 16 | c.b << 8 | c.a);
                }
            if (!(test::under_wine() && blank_under_wine.count(name))) {
                EXPECT_EQ(colours.size(), 2u) << "a blank picture";
            }
        }
    }
}

// A corpus file with the size it should be drawn at, in pixels.
struct SizeCase {
    const char* file;
    int width, height;
};

TEST(ConvertImage, MetafilesAreDrawnAtTheirOwnSizeAt96Dpi)
{
    // EMF: the picture frame at 96 dpi, whatever the reference device (wrench: 81 dpi,
    // jack-sign: 1200 dpi, bug54570: 72 dpi). WMF: libwmf's size at 96 dpi.
    for (const SizeCase& c : {SizeCase{"metafiles/emf/wrench.emf", 224, 136},
                              SizeCase{"metafiles/emf/jack-sign.emf", 272, 106},
                              SizeCase{"metafiles/emf/bug54570_image1.emf", 2101, 1348},
                              SizeCase{"metafiles/wmf/santa.wmf", 180, 194}}) {
        SCOPED_TRACE(c.file);
        Folder folder;
        // The file is written as .emf even when it is the WMF, so its kind has to be found from
        // its content. The space and the Japanese letter go through the libraries as well.
        ASSERT_TRUE(
            test::write_bytes(folder / "図 1.emf", test::read_bytes(test::corpus_path(c.file))));
        ASSERT_FALSE(convert_image(folder / "図 1.emf", ConversionFormat::jpeg));
        const auto image = test::decode_image(folder / "図 1.jpeg");
        ASSERT_TRUE(image);
        // The drawn bounds and the frame differ by a few pixels.
        EXPECT_NEAR(image->width, c.width, 2 + c.width / 100);
        // Two pixels and one percent in whole numbers: 3 for a height of 106, 15 for 1348. A size
        // worked out at the device's own resolution would be far outside that.
        EXPECT_NEAR(image->height, c.height, 2 + c.height / 100);
    }
}

TEST(ConvertImage, MetafileLongSideIsCappedAt4096)
{
    Folder folder;
    // 6000 x 3000 units at 96 units per inch: 6000 x 3000 pixels at 96 dpi.
    ASSERT_TRUE(test::write_bytes(folder / "poster.wmf", placeable_wmf(6000, 3000, 96)));
    const auto failure = convert_image(folder / "poster.wmf", ConversionFormat::png);
    ASSERT_FALSE(failure) << *failure;
    const auto image = test::decode_image(folder / "poster.png");
    ASSERT_TRUE(image);
    // The long side drops from 6000 to 4096 and the other by the same factor: 3000 * 4096 / 6000 =
    // 2048, half of the limit.
    EXPECT_EQ(image->width, max_metafile_side);
    EXPECT_EQ(image->height, max_metafile_side / 2);
}

TEST(ConvertImage, WmfDrawnWhiteOnClearFallsBackToTheSvgDevice)
{
    // gd draws this logo as one flat colour; the svg device draws the white shapes.
    Folder folder;
    const auto source = test::corpus_path("metafiles/wmf/empty-polygon-close.wmf");
    ASSERT_TRUE(test::write_bytes(folder / "logo.wmf", test::read_bytes(source)));
    ASSERT_FALSE(convert_image(folder / "logo.wmf", ConversionFormat::png));
    const auto image = test::decode_image(folder / "logo.png");
    ASSERT_TRUE(image);
    // Both counts must be above zero. A picture in one flat colour would leave one of them at
    // zero, whichever colour it is.
    int opaque = 0, clear = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            (image->at(x, y).a > 128 ? opaque : clear)++;
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
}

TEST(MendLibwmfSvg, MakesAnsiTextAndMissingNamespacesReadable)
{
    // 0x82 and 0xA0 can't begin a character in UTF-8, and the control character 0x01 isn't allowed
    // in XML. The text also uses the xlink prefix without declaring it, so a strict parser would
    // refuse it on all three counts.
    const std::string mended =
        decoder::mend_libwmf_svg("<?xml version=\"1.0\"?>\n<svg width=\"4\" height=\"2\">"
                                 "<text>\x82\xa0\x01x</text><image xlink:href=\"data:,\"/></svg>");
    // Both declarations go in right behind the tag's name and in front of the attributes that were
    // there, which are kept.
    EXPECT_NE(mended.find("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width="),
              std::string::npos)
        << mended;
    // Each high byte is taken as the character of the same number: 0x82 becomes C2 82 and 0xA0
    // becomes C2 A0. The control character turns into a space, and the plain "x" stays.
    EXPECT_NE(mended.find("<text>\xc2\x82\xc2\xa0 x</text>"), std::string::npos) << mended;
    // Already valid UTF-8 and declared namespaces stay as they are.
    const std::string good = "<svg xmlns=\"a\" xmlns:xlink=\"b\">日本</svg>";
    // The made-up namespace values "a" and "b" show that declarations are looked for by name and
    // left alone, even with an unusual value.
    EXPECT_EQ(decoder::mend_libwmf_svg(good), good);
}

} // namespace
} // namespace pixelsieve::engine
