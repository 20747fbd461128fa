/*
 * Builds small PNG files byte by byte, writes them to a temporary folder and checks which ones
 * decode_plain_png takes and what it makes of them. A PngSpec names a layout or a fault; make_png
 * turns it into filtered, deflated rows wrapped in chunks. One test compares the decoded images
 * with those vips loads from the same bytes, the other expects an empty handle. The default
 * PngSpec is a file the decoder takes, so a refusal comes from the field a case changed.
 */
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips.h>
#include <zlib.h>

#include "engine/image/PngDecoder.h"
#include "engine/image/VipsImageHandle.h"
#include "engine/image/VipsRuntime.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;

std::string be32(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16 & 0xff), char(value >> 8 & 0xff),
            char(value & 0xff)};
}

// The length counts the data alone, while the CRC covers type and data. Empty data, as for IEND,
// still gives 12 bytes: length, type and CRC.
std::string chunk(const std::string& type, const std::string& data)
{
    std::string body = type + data;
    const auto crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return be32(std::uint32_t(data.size())) + body + be32(crc);
}

// The Paeth predictor of PNG: of left (a), above (b) and upper left (c), the one nearest to a + b
// - c. Ties go to a, then to b, and that order is part of the format. With a = 10, b = 20, c = 15
// the estimate is 15, the distances are 5, 5 and 0, and c is returned.
int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// How a PNG fixture is made: its layout, each row's filter, and what is put around the data.
struct PngSpec {
    int colour_type = 2; // 0 grey, 2 RGB, 4 grey + alpha, 6 RGBA
    int depth = 8;
    int width = 37; // odd: the last pixel of a row is read apart from the others
    int height = 9;
    int filter = -1;     // every row's filter; -1: row y takes y % 5
    int interlace = 0;   // written into IHDR only
    std::string before;  // chunks between IHDR and the data
    std::string after;   // chunks between the data and IEND
    int idat_pieces = 1; // the deflated data split over this many IDAT chunks
    std::size_t cut = 0; // bytes taken off the end of the deflated data
    bool bad_adler = false;
};

int bytes_per_pixel(int colour_type)
{
    return colour_type == 0 ? 1 : colour_type == 2 ? 3 : colour_type == 4 ? 2 : 4;
}

// Textured rows (gradients, stripes, a hash), filtered as the spec says, in a PNG file.
std::string make_png(const PngSpec& spec)
{
    // Whole bytes per pixel, so the depth must be 8 or 16: RGB at 8 bits gives 3 and rows of 111
    // bytes at width 37, at 16 bits 6 and 222.
    const int bpp = bytes_per_pixel(spec.colour_type) * (spec.depth / 8);
    const std::size_t row_bytes = std::size_t(spec.width) * std::size_t(bpp);
    std::vector<unsigned char> rows(row_bytes * std::size_t(spec.height));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t y = i / row_bytes, x = i % row_bytes;
        // Depends on x and y alone, so a failing case repeats exactly. For x = 1, y = 1 it is 20 ^
        // 3 ^ 90 = 77.
        rows[i] = static_cast<unsigned char>((x * 7 + y * 13) ^ (x * y * 31 >> 3) ^ (x % 3 * 90));
    }
    std::string filtered;
    const std::vector<unsigned char> zeros(row_bytes);
    for (int y = 0; y < spec.height; ++y) {
        const unsigned char* row = &rows[std::size_t(y) * row_bytes];
        // The format defines the row above the first one as zeros, so Up, Average and Paeth work
        // on row 0 too.
        const unsigned char* prior = y == 0 ? zeros.data() : row - row_bytes;
        const int filter = spec.filter >= 0 ? spec.filter : y % 5;
        filtered += char(filter);
        for (std::size_t x = 0; x < row_bytes; ++x) {
            const int a = x >= std::size_t(bpp) ? row[x - bpp] : 0;
            const int b = prior[x];
            const int c = x >= std::size_t(bpp) ? prior[x - bpp] : 0;
            // A filter number above 4 predicts 0 but is still written in front of the row, which
            // is what makes the filter 5 case invalid.
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) >> 1
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            // Differences wrap modulo 256 and the reader's addition wraps back: 5 predicted as 250
            // is stored as 11, and 250 + 11 = 261 gives 5 again.
            filtered += char((row[x] - predicted) & 0xff);
        }
    }
    uLongf size = compressBound(uLong(filtered.size()));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
              reinterpret_cast<const Bytef*>(filtered.data()), uLong(filtered.size()), 6);
    deflated.resize(size);
    // Both faults go in before the chunks are framed, so the CRCs still match and only the zlib
    // stream is broken; its last four bytes are the Adler-32. The cut must not exceed the stream's
    // length, or the unsigned subtraction wraps.
    if (spec.bad_adler)
        deflated.back() = char(deflated.back() ^ 0x55);
    deflated.resize(deflated.size() - spec.cut);

    std::string ihdr = be32(std::uint32_t(spec.width)) + be32(std::uint32_t(spec.height));
    ihdr += char(spec.depth);
    ihdr += char(spec.colour_type);
    ihdr += std::string(2, '\0');
    ihdr += char(spec.interlace);
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + spec.before;
    // Rounded up, so there are at most idat_pieces chunks and the last may be shorter: 100 bytes
    // in five pieces go as four of 21 and one of 16.
    const std::size_t piece = deflated.size() / std::size_t(spec.idat_pieces) + 1;
    for (std::size_t at = 0; at < deflated.size(); at += piece)
        png += chunk("IDAT", deflated.substr(at, piece));
    return png + spec.after + chunk("IEND", "");
}

PngSpec layout(int colour_type, int width, int height, int filter)
{
    PngSpec spec;
    spec.colour_type = colour_type;
    spec.width = width;
    spec.height = height;
    spec.filter = filter;
    return spec;
}

std::string phys(std::uint32_t x, std::uint32_t y, int unit)
{
    return chunk("pHYs", be32(x) + be32(y) + char(unit));
}

// The decoder gets the file's full size and its first 64 KiB; substr stops at the end, so a
// smaller file is handed over whole. The file at path must already hold these bytes.
VipsImageHandle decode_file(const fs::path& path, const std::string& bytes)
{
    return decode_plain_png(path, bytes.size(), bytes.substr(0, 64 * 1024));
}

// The files it takes come out as vips' libpng loader gives them: layout, resolution (which
// the JPEG's header carries) and every byte of the pixels.
TEST(PngDecoder, GivesWhatVipsLoaderGives)
{
    ASSERT_FALSE(start_vips());
    struct Case {
        const char* label;
        PngSpec spec;
    };
    std::vector<Case> cases;
    for (const int colour : {0, 2, 4, 6})
        for (const int filter : {-1, 0, 1, 2, 3, 4})
            cases.push_back({"colour type / filter", layout(colour, 37, 9, filter)});
    const PngSpec wide = layout(6, 300, 40, -1);
    cases.push_back({"wide RGBA", wide});
    const PngSpec one_pixel = layout(2, 1, 1, 4);
    cases.push_back({"one RGB pixel, paeth", one_pixel});
    PngSpec metres;
    metres.before = phys(3780, 2835, 1);
    cases.push_back({"pHYs in metres", metres});
    PngSpec no_unit;
    no_unit.before = phys(2, 3, 0);
    cases.push_back({"pHYs without a unit", no_unit});
    PngSpec two_phys;
    two_phys.before = phys(3780, 3780, 1) + phys(100, 100, 1);
    cases.push_back({"two pHYs: the first counts", two_phys});
    PngSpec texts;
    texts.before = chunk("gAMA", be32(45455)) + chunk("tEXt", std::string("Title\0x", 7)) +
                   chunk("prVt", "private ancillary");
    // Ahead of the data these two chunks make the decoder decline, as the next test shows; behind
    // it they must change nothing.
    texts.after = chunk("eXIf", "MM") + chunk("tRNS", std::string(6, '\0'));
    texts.idat_pieces = 5;
    cases.push_back({"ancillary chunks, data in five IDATs, chunks after the data", texts});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": colour type " + std::to_string(c.spec.colour_type) +
                     ", filter " + std::to_string(c.spec.filter));
        test::TempDir temp;
        const std::string bytes = make_png(c.spec);
        ASSERT_TRUE(test::write_bytes(temp / "p.png", bytes));
        VipsImageHandle ours = decode_file(temp / "p.png", bytes);
        ASSERT_TRUE(ours);
        // vips reads from this buffer without copying it, so bytes must outlive the image; being
        // declared earlier, it is destroyed later.
        VipsImageHandle theirs(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                          VIPS_ACCESS_RANDOM, nullptr));
        ASSERT_TRUE(theirs) << take_vips_errors();
        EXPECT_EQ(vips_image_get_width(ours.get()), vips_image_get_width(theirs.get()));
        EXPECT_EQ(vips_image_get_height(ours.get()), vips_image_get_height(theirs.get()));
        EXPECT_EQ(vips_image_get_bands(ours.get()), vips_image_get_bands(theirs.get()));
        EXPECT_EQ(vips_image_get_format(ours.get()), vips_image_get_format(theirs.get()));
        EXPECT_EQ(vips_image_get_interpretation(ours.get()),
                  vips_image_get_interpretation(theirs.get()));
        EXPECT_EQ(vips_image_get_xres(ours.get()), vips_image_get_xres(theirs.get()));
        EXPECT_EQ(vips_image_get_yres(ours.get()), vips_image_get_yres(theirs.get()));
        std::size_t our_size = 0, their_size = 0;
        void* our_pixels = vips_image_write_to_memory(ours.get(), &our_size);
        void* their_pixels = vips_image_write_to_memory(theirs.get(), &their_size);
        ASSERT_TRUE(our_pixels && their_pixels) << take_vips_errors();
        EXPECT_EQ(std::string(static_cast<char*>(our_pixels), our_size),
                  std::string(static_cast<char*>(their_pixels), their_size));
        g_free(our_pixels);
        g_free(their_pixels);
    }
}

// Everything else is left to vips' loader, which tells what is wrong or reads what this
// decoder does not: nothing comes back.
TEST(PngDecoder, LeavesOtherFilesToVips)
{
    struct Case {
        const char* label;
        PngSpec spec;
    };
    std::vector<Case> cases;
    PngSpec cut;
    cut.cut = 20;
    cases.push_back({"data cut short", cut});
    PngSpec adler;
    adler.bad_adler = true;
    cases.push_back({"wrong Adler-32", adler});
    PngSpec trns;
    trns.before = chunk("tRNS", std::string(6, '\0'));
    cases.push_back({"a transparent colour", trns});
    PngSpec iccp;
    iccp.before = chunk("iCCP", std::string("icc\0\0", 5) + "x");
    cases.push_back({"a profile", iccp});
    PngSpec exif;
    exif.before = chunk("eXIf", "MM");
    cases.push_back({"Exif, which may turn the picture", exif});
    PngSpec critical;
    // An upper-case first letter marks a chunk as critical; prVt above starts with a lower-case
    // one and may be skipped.
    critical.before = chunk("ABCD", "?");
    cases.push_back({"an unknown critical chunk", critical});
    PngSpec interlaced;
    interlaced.interlace = 1;
    cases.push_back({"interlaced", interlaced});
    PngSpec sixteen;
    sixteen.depth = 16;
    cases.push_back({"16 bits", sixteen});
    PngSpec bad_filter;
    bad_filter.filter = 5;
    cases.push_back({"filter 5", bad_filter});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir temp;
        const std::string bytes = make_png(c.spec);
        ASSERT_TRUE(test::write_bytes(temp / "p.png", bytes));
        EXPECT_FALSE(decode_file(temp / "p.png", bytes));
    }
    // A file shorter than its head says, and a missing one.
    test::TempDir temp;
    const std::string bytes = make_png(PngSpec{});
    // The size and head passed below describe the whole file while the disk holds half of it, so
    // the shortage shows only when the file is read.
    ASSERT_TRUE(test::write_bytes(temp / "short.png", bytes.substr(0, bytes.size() / 2)));
    EXPECT_FALSE(decode_plain_png(temp / "short.png", bytes.size(), bytes));
    EXPECT_FALSE(decode_plain_png(temp / "missing.png", bytes.size(), bytes));
}

} // namespace
} // namespace pixelsieve::engine
