// PngRowWriter's files read back by zlib, and the raw deflate streams it joins: pieces that
// libdeflate ends, made to go on, must inflate to the pieces one after the other.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include "engine/image/DeflateContinuation.h"
#include "engine/image/PngRowWriter.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PngRows.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

using Bytes = std::vector<unsigned char>;

// Makes one complete raw deflate stream, with no zlib header or checksum, whose last block is
// marked final. The buffer starts at libdeflate's worst-case size so that the call can't run out
// of room, then shrinks to the count the call returns.
Bytes raw_deflate(const std::string& data, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    out.resize(
        libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

std::string raw_inflate(const Bytes& data)
{
    z_stream zlib{};
    // Negative window bits tell zlib to expect raw deflate with a 32 KB window. With 15 it would
    // look for a zlib header that raw_deflate doesn't write.
    inflateInit2(&zlib, -15);
    std::string out;
    zlib.next_in = const_cast<Bytef*>(data.data());
    zlib.avail_in = uInt(data.size());
    int result = Z_OK;
    // Each round yields up to 65536 bytes, so 300000 bytes take five. Input that ends without a
    // final block can't loop forever: inflate then makes no progress and returns Z_BUF_ERROR,
    // which becomes "broken: -5".
    while (result == Z_OK) {
        unsigned char piece[1 << 16];
        zlib.next_out = piece;
        zlib.avail_out = sizeof piece;
        result = inflate(&zlib, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(piece), sizeof piece - zlib.avail_out);
    }
    inflateEnd(&zlib);
    return result == Z_STREAM_END ? out : "broken: " + std::to_string(result);
}

// Kinds of data that give libdeflate's every kind of block: stored (noise), fixed and dynamic
// codes, long runs, and pieces large enough for several blocks.
std::vector<std::string> pieces()
{
    // Each value is repeated 1000 times and the seven values come round every 7000 bytes.
    std::string runs;
    for (int i = 0; i < 300000; ++i)
        runs += static_cast<char>((i / 1000) % 7);
    std::string text;
    while (text.size() < 200000)
        text += "the rows of a picture, deflated in pieces and joined into one stream. ";
    // The order matters: BrokenStreamIsRefused takes the text by its index, 4. The empty string
    // comes first because even no data deflates to a stream with a final block, which must be
    // continued too.
    return {"", "a", test::noise_bytes(70000, 1), runs, text, text + test::noise_bytes(5000, 2)};
}

TEST(DeflateContinuation, JoinedPiecesInflateToThePiecesInOrder)
{
    // Level 0 only stores, and 12 is libdeflate's strongest.
    for (const int level : {0, 1, 6, 12}) {
        const std::vector<std::string> all = pieces();
        Bytes joined;
        std::string expected;
        for (std::size_t i = 0; i < all.size(); ++i) {
            Bytes piece = raw_deflate(all[i], level);
            ASSERT_FALSE(piece.empty());
            // The last piece is left as libdeflate ended it, because the joined stream still needs
            // one final block. The others are changed in place before their bytes are appended, so
            // each must end on a whole byte for the next to follow.
            if (i + 1 < all.size()) {
                ASSERT_TRUE(continue_deflate_stream(piece)) << "level " << level << ", piece " << i;
            }
            joined.insert(joined.end(), piece.begin(), piece.end());
            expected += all[i];
        }
        // A final mark left inside the stream would make inflate stop early with Z_STREAM_END, and
        // only this comparison would show the missing pieces. Comparing inside EXPECT_TRUE keeps
        // the long strings out of a failure's message.
        EXPECT_TRUE(raw_inflate(joined) == expected) << "level " << level;
    }
}

TEST(DeflateContinuation, BrokenStreamIsRefused)
{
    Bytes cut = raw_deflate(pieces()[4], 6);
    // Half of the text's stream stops before its final block is complete.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(continue_deflate_stream(cut));
    Bytes reserved = {0x07}; // final block of the reserved type 3
    EXPECT_FALSE(continue_deflate_stream(reserved));
}

// A picture large enough to be deflated in several pieces, of every channel count.
TEST(PngRowWriter, LargePictureReadsBackRowForRow)
{
    test::TempDir dir;
    for (const int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        const int width = 2500;
        // Keeps every picture near 20 MB: 2500 x 8000 bytes for one channel, 10000 x 2000 for
        // four. Even the shortest, at 2000 rows, reaches the flat band that begins after row 1800.
        const int height = 8000 / channels;
        const std::size_t row = std::size_t(width) * std::size_t(channels);
        // Smooth rows with a noisy band and a flat one, so the pieces differ.
        std::vector<unsigned char> pixels(row * std::size_t(height));
        const std::string noise = test::noise_bytes(row * 300, 3);
        for (int y = 0; y < height; ++y)
            for (std::size_t x = 0; x < row; ++x)
                pixels[std::size_t(y) * row + x] =
                    y >= 1000 && y < 1300 ? static_cast<unsigned char>(noise[(y - 1000) * row + x])
                    : y > 1800            ? 200
                                          : static_cast<unsigned char>(x / 7 + y);
        const auto file = dir / ("p" + std::to_string(channels) + ".png");
        DecodedPixels picture{width, height, channels, 2835, 5906, pixels};
        ASSERT_EQ(PngRowWriter::write_file(picture, file), std::nullopt);
        test::PngRows png(file);
        ASSERT_EQ(png.error(), "");
        ASSERT_EQ(png.width(), width);
        ASSERT_EQ(png.height(), height);
        ASSERT_EQ(png.channels(), channels);
        std::vector<std::uint8_t> read;
        for (int y = 0; y < height; ++y) {
            ASSERT_TRUE(png.next_row(read)) << png.error();
            ASSERT_TRUE(
                std::equal(read.begin(), read.end(), pixels.begin() + std::ptrdiff_t(y * row)))
                << "row " << y;
        }
        ASSERT_TRUE(png.read_to_end()) << png.error();
    }
}

// Rows that come in any bands give the same file; a header the writer can't take, or rows
// that don't fill the picture, fail.
TEST(PngRowWriter, BandsDoNotChangeTheBytesAndMisuseFails)
{
    const int width = 333, height = 97, channels = 3;
    const std::string pixels = test::noise_bytes(std::size_t(width * height * channels), 4);
    // Writes the whole picture in bands of `band` rows, the last one cut to what is left: 64 gives
    // 64 and 33 rows, 5 gives nineteen bands and one of 2.
    const auto write = [&](int band) {
        std::string out;
        PngRowWriter writer({width, height, channels, 0, 0},
                            [&out](const unsigned char* data, std::size_t size) {
                                out.append(reinterpret_cast<const char*>(data), size);
                                return true;
                            });
        const auto* rows = reinterpret_cast<const unsigned char*>(pixels.data());
        for (int y = 0; y < height; y += band)
            if (!writer.add_rows(rows + std::size_t(y) * width * channels, width * channels,
                                 std::min(band, height - y)))
                return std::string("failed");
        // finish() runs before `out` is copied, so bytes that the sink receives during finish()
        // are part of the result.
        return writer.finish() ? out : std::string("failed");
    };
    const std::string whole = write(height);
    ASSERT_NE(whole, "failed");
    for (const int band : {1, 5, 64})
        EXPECT_TRUE(write(band) == whole) << band;

    const auto sink = [](const unsigned char*, std::size_t) { return true; };
    // Five channels are refused at the first add_rows, even though that call brings no rows.
    PngRowWriter no_channels({10, 10, 5, 0, 0}, sink);
    EXPECT_FALSE(no_channels.add_rows(nullptr, 0, 0));
    PngRowWriter short_of_rows({4, 3, 1, 0, 0}, sink);
    const unsigned char row[4] = {};
    // One row of three is accepted, so the shortfall can only show in finish().
    EXPECT_TRUE(short_of_rows.add_rows(row, 4, 1));
    EXPECT_FALSE(short_of_rows.finish());
    // A sink that returns false makes add_rows itself fail, on the first row.
    PngRowWriter refused({4, 3, 1, 0, 0}, [](const unsigned char*, std::size_t) { return false; });
    EXPECT_FALSE(refused.add_rows(row, 4, 1));
}

} // namespace
} // namespace pixelsieve::engine
