// What a picture file's header tells, and how the ledger names the files that hold pictures.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/PictureHeader.h"
#include "engine/PictureLedger.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {

// How a failed comparison shows a header.
void PrintTo(const PictureHeader& h, std::ostream* os)
{
    *os << h.width << "x" << h.height << " " << h.color_space << " " << h.bits_per_component;
}

namespace {

struct HeaderCase {
    std::string name;
    std::string bytes;
    PictureHeader expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// A JPEG with an APP1 segment of `size` bytes before its frame header, as cameras write EXIF.
std::string jpeg_with_app1(std::size_t size)
{
    const std::string jpeg = test::jpeg_bytes(7, 3);
    std::string segment = "\xff\xe1";
    segment += static_cast<char>((size + 2) >> 8);
    segment += static_cast<char>((size + 2) & 0xff);
    segment += std::string(size, 'x');
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

class Headers : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, TellWhatTheFileSays)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(read_picture_header(c.bytes), c.expected);
}

std::vector<HeaderCase> header_cases()
{
    const std::string png = test::png_bytes(9, 4);
    return {
        {"RgbaPng", png, {9, 4, "rgba", 8}},
        {"GreyPng", test::grey_png_bytes(3, 2, 7), {3, 2, "gray", 8}},
        {"SixteenBitPng", test::png16_bytes(2, 5, 1, 2, 3), {2, 5, "rgb", 16}},
        {"PalettePng", test::palette_png_bytes(4, 4, {1, 2, 3, 255}), {4, 4, "indexed", 8}},
        {"Jpeg", test::jpeg_bytes(7, 3), {7, 3, "rgb", 8}},
        {"JpegBehindALargeExif", jpeg_with_app1(60000), {7, 3, "rgb", 8}},
        {"CmykJpegWithItsProfile",
         test::cmyk_jpeg_bytes(5, 6, 0, 0, 0, 0, true),
         {5, 6, "cmyk", 8}},
        {"Gif", test::gif_bytes(6, 2, {{1, 2, 3, 255}}), {6, 2, "indexed", 8}},
        {"Bmp", test::bmp_bytes(3, 8, {1, 2, 3, 255}), {3, 8, "rgb", 8}},
        // Cut short or not a picture: nothing is told.
        {"PngCutInItsHeader", png.substr(0, 20), {}},
        {"JpegWithoutAFrame", jpeg_with_app1(100).substr(0, 110), {}},
        {"Text", "just some text", {}},
        {"Empty", "", {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Formats, Headers, ::testing::ValuesIn(header_cases()),
                         [](const auto& info) { return info.param.name; });

// A conversion that failed leaves the file as extracted; one that worked, its target; a
// duplicate takes what its standing file became.
TEST(PictureLedger, FinishNamesTheFilesLeftAfterTheConversions)
{
    test::TempDir tmp;
    const std::string png = test::png_bytes(2, 3);
    PictureLedger ledger({true, true});
    PictureOrigin first;
    first.object = 5;
    EXPECT_FALSE(ledger.admit("a.png", png, first));
    EXPECT_FALSE(ledger.admit("b.gif", "GIF89a other bytes", {}));
    PictureOrigin same_bytes;
    same_bytes.object = 8;
    EXPECT_EQ(ledger.admit("c.png", png, same_bytes), "a.png");
    // Object 8 again stands for what object 8 stood for: a.png.
    PictureOrigin again;
    again.object = 8;
    EXPECT_EQ(ledger.admit_object_again("d", again), "a.png");
    ledger.expect_conversion("a.png", "a.jpeg");
    ledger.expect_conversion("b.gif", "b.jpeg");
    ASSERT_TRUE(test::write_bytes(tmp / "a.jpeg", "converted"));
    ASSERT_TRUE(test::write_bytes(tmp / "b.gif", "GIF89a other bytes"));
    ledger.finish(tmp.path());

    const std::vector<PictureRecord> records = ledger.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(ledger.skipped(), 2u);
    EXPECT_EQ(records[0].file, "a.jpeg");
    EXPECT_EQ(records[0].format, "jpeg");
    EXPECT_EQ(records[0].size, 9u);
    EXPECT_EQ(records[0].facts.width, 2); // from the PNG as extracted
    EXPECT_EQ(records[1].file, "b.gif");
    EXPECT_EQ(records[1].sha256, sha256_hex("GIF89a other bytes"));
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(records[i].file, "");
        EXPECT_EQ(records[i].duplicate_of, "a.jpeg");
        EXPECT_EQ(records[i].sha256, records[0].sha256);
        EXPECT_EQ(records[i].size, 9u);
    }
    EXPECT_EQ(records[3].origin.object, 8);
}

// Without skipping, equal bytes are both written and both listed as files.
TEST(PictureLedger, EqualBytesStayWhenDuplicatesAreKept)
{
    PictureLedger ledger({false, true});
    EXPECT_FALSE(ledger.admit("a.png", "same", {}));
    EXPECT_FALSE(ledger.admit("b.png", "same", {}));
    PictureOrigin again;
    again.object = 3;
    EXPECT_FALSE(ledger.admit_object_again("c", again));
    EXPECT_EQ(ledger.skipped(), 0u);
}

// After a repair an object number may name another object: only equal bytes skip it then.
TEST(PictureLedger, ForgottenObjectsAreExportedAgain)
{
    PictureLedger ledger({true, false});
    PictureOrigin seven;
    seven.object = 7;
    EXPECT_FALSE(ledger.admit("img_1_1.png", "first", seven));
    EXPECT_EQ(ledger.admit_object_again("img_2_1", seven), "img_1_1.png");
    ledger.forget_objects();
    EXPECT_FALSE(ledger.admit_object_again("img_3_1", seven));
    EXPECT_FALSE(ledger.admit("img_3_1.png", "another picture", seven));
    EXPECT_EQ(ledger.admit("img_4_1.png", "first", seven), "img_1_1.png");
    EXPECT_EQ(ledger.skipped(), 2u);
}

TEST(Sha256, OfKnownTexts)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace pixelsieve::engine
