/*
 * Encodes an RGBA picture as a PNG, row by row, and hands the bytes to a callback in bounded
 * pieces. write_picture_png() filters each row and feeds it to a single zlib stream that runs
 * through the whole picture. ChunkWriter frames the deflated output as chunks and buffers them, so
 * the closing flush() is needed for the last bytes to reach the callback.
 */
#include "decoder/PicturePng.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/helper/DecoderProtocol.h"
#include "platform/ByteOrder.h"

namespace pixelsieve::decoder {

namespace {

void put_be32(std::string& out, std::uint32_t value)
{
    unsigned char bytes[4];
    platform::put_be32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Gathers PNG chunks and hands them on in pieces.
class ChunkWriter {
  public:
    // Only a reference to the callback is kept, so it must outlive the writer. The PNG signature
    // is queued first, ahead of any chunk.
    explicit ChunkWriter(const std::function<void(const char*, std::size_t)>& write) : write_(write)
    {
        pending_.assign("\x89PNG\r\n\x1a\n", 8);
    }

    void chunk(const char* type, const unsigned char* data, std::size_t size)
    {
        // The length field counts the data alone, without type or CRC.
        put_be32(pending_, std::uint32_t(size));
        // The CRC covers type and data but not the length, so its start is marked after the length
        // is written.
        const std::size_t start = pending_.size();
        pending_.append(type, 4);
        if (size > 0)
            pending_.append(reinterpret_cast<const char*>(data), size);
        const auto* bytes = reinterpret_cast<const Bytef*>(pending_.data() + start);
        put_be32(pending_, std::uint32_t(crc32(0, bytes, uInt(pending_.size() - start))));
        // Small chunks are gathered to save calls. A chunk larger than a piece is cut up by
        // flush(), so piece borders need not match chunk borders.
        if (pending_.size() >= max_piece_size / 2)
            flush();
    }

    void flush()
    {
        for (std::size_t at = 0; at < pending_.size(); at += max_piece_size)
            write_(pending_.data() + at, std::min(max_piece_size, pending_.size() - at));
        pending_.clear();
    }

  private:
    const std::function<void(const char*, std::size_t)>& write_;
    std::string pending_;
};

// `open` is set only after deflateInit2 succeeds, so deflateEnd runs just for a stream that
// exists, early returns included.
struct Deflater {
    z_stream zlib{};
    bool open = false;
    ~Deflater()
    {
        if (open)
            deflateEnd(&zlib);
    }
};

} // namespace

bool write_picture_png(const Picture& picture,
                       const std::function<void(const char* data, std::size_t size)>& write,
                       const PngStyle& style)
{
    ChunkWriter out(write);
    std::string header;
    put_be32(header, picture.width);
    put_be32(header, picture.height);
    // The explicit length is needed because the literal holds zero bytes, which would otherwise
    // end the string early.
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA
    out.chunk("IHDR", reinterpret_cast<const unsigned char*>(header.data()), header.size());

    Deflater deflater;
    // 15 selects the largest window with a zlib wrapper around the data, the form PNG requires.
    if (deflateInit2(&deflater.zlib, style.level, Z_DEFLATED, 15, 8,
                     style.run_lengths ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    deflater.open = true;
    const std::size_t row_bytes = std::size_t(picture.width) * 4;
    // Each PNG row is preceded by one byte naming its filter.
    std::vector<unsigned char> row(row_bytes + 1);
    std::vector<unsigned char> packed(256 * 1024);
    std::vector<unsigned char> idat; // the deflated rows, when they go in one chunk
    // One pass more than there are rows: with height 3, y = 0 to 2 feed rows and y = 3 only
    // finishes the stream.
    for (std::uint32_t y = 0; y <= picture.height; ++y) {
        const bool last = y == picture.height;
        if (!last) {
            const unsigned char* pixels = picture.rgba.data() + std::size_t(y) * row_bytes;
            if (style.sub_filter) {
                row[0] = 1; // Sub: flat colour becomes zeros
                // The first pixel has no left neighbour, so it is stored as it is.
                for (std::size_t i = 0; i < 4 && i < row_bytes; ++i)
                    row[1 + i] = pixels[i];
                // Differences wrap modulo 256: 4 after 250 is stored as 10, and a reader adding
                // 250 gets back to 4.
                for (std::size_t i = 4; i < row_bytes; ++i)
                    row[1 + i] = static_cast<unsigned char>(pixels[i] - pixels[i - 4]);
            } else {
                row[0] = 0; // None
                std::copy(pixels, pixels + row_bytes, row.begin() + 1);
            }
        }
        deflater.zlib.next_in = last ? nullptr : row.data();
        deflater.zlib.avail_in = last ? 0 : uInt(row.size());
        int result = Z_OK;
        // A full output buffer may mean that zlib holds more, so it is called again. The final
        // pass goes on until Z_STREAM_END.
        do {
            deflater.zlib.next_out = packed.data();
            deflater.zlib.avail_out = uInt(packed.size());
            result = deflate(&deflater.zlib, last ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is not a failure here: it comes when the previous call filled the buffer
            // exactly and nothing was left to write.
            if (result == Z_STREAM_ERROR)
                return false;
            const std::size_t made = packed.size() - deflater.zlib.avail_out;
            if (made > 0 && style.one_idat)
                idat.insert(idat.end(), packed.begin(), packed.begin() + std::ptrdiff_t(made));
            else if (made > 0)
                out.chunk("IDAT", packed.data(), made);
        } while (deflater.zlib.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    if (style.one_idat)
        out.chunk("IDAT", idat.data(), idat.size());
    out.chunk("IEND", nullptr, 0);
    out.flush();
    return true;
}

// Pieces may have been delivered before a failure, so the partial string is dropped rather than
// returned.
std::optional<std::string> picture_png(const Picture& picture, const PngStyle& style)
{
    std::string png;
    if (!write_picture_png(
            picture, [&png](const char* data, std::size_t size) { png.append(data, size); }, style))
        return std::nullopt;
    return png;
}

} // namespace pixelsieve::decoder
