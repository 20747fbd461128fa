/*
 * Decodes a PNG one row at a time and compares two such files. The constructor reads chunks up to
 * the first IDAT and leaves the stream at its data. next_row() then gets filtered bytes from
 * fill(), which joins split IDAT chunks and inflates them into a buffer, and undoes the filter
 * with the help of the row above. read_to_end() goes on from there to collect the trailing chunks.
 * They all move the one file stream, so rows must be taken before read_to_end(); once error_ is
 * set, both return false.
 */
#include "tests/support/PngRows.h"

#include <cstdlib>
#include <cstring>

namespace pixelsieve::test {

namespace {

// PNG integers are big-endian: 00 00 01 2C gives 300. Widening before the shift keeps a first byte
// of 0x80 or more out of a signed int's sign bit.
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

// Picks the neighbour nearest to a + b - c. For a=10, b=20, c=12 the estimate is 18, the distances
// are 8, 2 and 6, and b wins. Ties must go to a, then b, as the encoder resolved them the same
// way.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

PngRows::PngRows(const std::filesystem::path& file) : in_(file, std::ios::binary)
{
    char signature[8];
    if (!in_.read(signature, 8) || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0) {
        error_ = "no PNG signature";
        return;
    }
    for (;;) {
        std::uint32_t length = 0;
        std::string type;
        if (!read_chunk_head(length, type))
            return;
        // Stops with the data unread, for fill() to stream. The entry stays empty so that files
        // compressed differently still have equal chunk lists.
        if (type == "IDAT") {
            chunks_.emplace_back("IDAT", "");
            idat_left_ = length;
            in_idat_ = true;
            break;
        }
        std::string data(length, '\0');
        char crc[4];
        if (!in_.read(data.data(), length) || !in_.read(crc, 4)) {
            error_ = "cut short in " + type;
            return;
        }
        if (type == "IHDR") {
            const auto* h = reinterpret_cast<const unsigned char*>(data.data());
            // The length is tested first, so that the bytes up to h[12] are there to read. h[8] is
            // the bit depth, h[12] the interlace method.
            if (length != 13 || h[8] != 8 || h[12] != 0) {
                error_ = "not an 8-bit non-interlaced PNG";
                return;
            }
            width_ = int(be32(h));
            height_ = int(be32(h + 4));
            // Samples per pixel by colour type: grey, RGB, palette index, grey with alpha, RGBA.
            // The zeros stand at 1 and 5, which PNG does not define.
            static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
            bpp_ = h[9] <= 6 ? std::size_t(channels[h[9]]) : 0;
            if (bpp_ == 0) {
                error_ = "unknown colour type";
                return;
            }
            row_bytes_ = std::size_t(width_) * bpp_;
        }
        chunks_.emplace_back(type, data);
        if (type == "IEND") {
            error_ = "no image data";
            return;
        }
    }
    // The destructor calls inflateEnd() only if this succeeded; the early returns above leave the
    // flag false.
    zlib_ready_ = inflateInit(&zlib_) == Z_OK;
    if (!zlib_ready_)
        error_ = "inflateInit failed";
    // The filters take the row above the first one as all zeros.
    above_.assign(row_bytes_, 0);
}

PngRows::~PngRows()
{
    if (zlib_ready_)
        inflateEnd(&zlib_);
}

bool PngRows::read_chunk_head(std::uint32_t& length, std::string& type)
{
    unsigned char head[8];
    if (!in_.read(reinterpret_cast<char*>(head), 8)) {
        error_ = "cut short before a chunk";
        return false;
    }
    length = be32(head);
    type.assign(reinterpret_cast<const char*>(head + 4), 4);
    return true;
}

// Leaves at least `bytes` unread bytes from inflated_at_ on, touching the file only when the
// buffer holds fewer.
bool PngRows::fill(std::size_t bytes)
{
    std::vector<std::uint8_t> input(64 * 1024);
    while (inflated_.size() - inflated_at_ < bytes) {
        // Dropping the rows already handed out keeps the buffer from growing to the whole picture.
        // It also moves the data, so pointers into inflated_ do not outlive a call.
        if (inflated_at_ > 0) {
            inflated_.erase(inflated_.begin(), inflated_.begin() + std::ptrdiff_t(inflated_at_));
            inflated_at_ = 0;
        }
        // A loop, since an IDAT chunk may be empty. The CRC of the finished chunk comes before the
        // next head.
        while (in_idat_ && idat_left_ == 0) {
            char crc[4];
            std::uint32_t length = 0;
            std::string type;
            if (!in_.read(crc, 4) || !read_chunk_head(length, type))
                return false;
            if (type != "IDAT") {
                in_idat_ = false;
                // Goes back over the length and type, 4 bytes each, so that read_to_end() finds
                // this chunk's head again.
                in_.seekg(-8, std::ios::cur);
                break;
            }
            idat_left_ = length;
        }
        if (!in_idat_) {
            error_ = "image data ends early";
            return false;
        }
        const std::size_t piece = std::min<std::size_t>(idat_left_, input.size());
        if (!in_.read(reinterpret_cast<char*>(input.data()), std::streamsize(piece))) {
            error_ = "cut short in IDAT";
            return false;
        }
        idat_left_ -= std::uint32_t(piece);
        zlib_.next_in = input.data();
        zlib_.avail_in = uInt(piece);
        // One piece of input can inflate to far more than one output buffer, so inflate() runs
        // again while input is left.
        while (zlib_.avail_in > 0) {
            std::uint8_t out[64 * 1024];
            zlib_.next_out = out;
            zlib_.avail_out = sizeof out;
            const int result = inflate(&zlib_, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                error_ = "broken image data";
                return false;
            }
            inflated_.insert(inflated_.end(), out, out + (sizeof out - zlib_.avail_out));
            // After the end of the zlib stream no more input is consumed; without this break,
            // leftover bytes would keep the loop running forever.
            if (result == Z_STREAM_END || (result == Z_BUF_ERROR && zlib_.avail_out > 0))
                break;
        }
    }
    return true;
}

bool PngRows::next_row(std::vector<std::uint8_t>& row)
{
    // Each row is stored as one filter type byte followed by row_bytes_ bytes.
    if (!error_.empty() || rows_read_ >= height_ || !fill(row_bytes_ + 1))
        return false;
    const std::uint8_t type = inflated_[inflated_at_];
    const std::uint8_t* d = inflated_.data() + inflated_at_ + 1;
    inflated_at_ += row_bytes_ + 1;
    row.resize(row_bytes_);
    for (std::size_t i = 0; i < row_bytes_; ++i) {
        // Filters work on bytes, not pixels: a is the same channel one pixel to the left, b the
        // byte above, c the one above a. In an RGB row, byte 4 looks back to byte 1. Left of the
        // first pixel counts as 0.
        const int a = i >= bpp_ ? row[i - bpp_] : 0;
        const int b = above_[i];
        const int c = i >= bpp_ ? above_[i - bpp_] : 0;
        int predicted = 0;
        switch (type) {
        case 0:
            break;
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) >> 1;
            break;
        case 4:
            predicted = paeth(a, b, c);
            break;
        default:
            error_ = "unknown filter type " + std::to_string(type);
            return false;
        }
        // The sum wraps modulo 256, as the filter's subtraction did: 200 + 100 gives 44.
        row[i] = std::uint8_t(d[i] + predicted);
    }
    // The next row's filter refers to unfiltered bytes, so the finished row is kept, not the data
    // read.
    above_ = row;
    ++rows_read_;
    return true;
}

bool PngRows::read_to_end()
{
    if (!error_.empty())
        return false;
    // Skips the rest of the image data chunk being read, if any.
    if (in_idat_)
        in_.seekg(std::streamoff(idat_left_) + 4, std::ios::cur);
    for (;;) {
        std::uint32_t length = 0;
        std::string type;
        if (!read_chunk_head(length, type))
            return false;
        std::string data(length, '\0');
        char crc[4];
        if (!in_.read(data.data(), length) || !in_.read(crc, 4)) {
            error_ = "cut short in " + type;
            return false;
        }
        // Adjoining IDAT chunks share one entry. One that follows another chunk type gets its own,
        // so that its odd place shows in the comparison.
        if (type == "IDAT") {
            if (chunks_.back().first != "IDAT")
                chunks_.emplace_back("IDAT", "");
            continue;
        }
        chunks_.emplace_back(type, data);
        if (type == "IEND")
            return true;
    }
}

// Goes through both files in step and stops at the first difference. Channel counts need no check
// of their own: rows of equal width but different bpp_ differ in length and so compare unequal.
std::optional<std::string> png_difference(const std::filesystem::path& ours,
                                          const std::filesystem::path& reference)
{
    PngRows a(ours);
    PngRows b(reference);
    if (!a.error().empty())
        return "ours: " + a.error();
    if (!b.error().empty())
        return "reference: " + b.error();
    if (a.width() != b.width() || a.height() != b.height())
        return std::string("another size");
    std::vector<std::uint8_t> row_a, row_b;
    for (int y = 0; y < a.height(); ++y) {
        if (!a.next_row(row_a))
            return "ours, row " + std::to_string(y) + ": " + a.error();
        if (!b.next_row(row_b))
            return "reference, row " + std::to_string(y) + ": " + b.error();
        if (row_a != row_b)
            return "other pixels in row " + std::to_string(y);
    }
    if (!a.read_to_end())
        return "ours after the rows: " + a.error();
    if (!b.read_to_end())
        return "reference after the rows: " + b.error();
    // The lists are complete only after read_to_end(). Order and data count as well as types, so
    // the message can show the same types on both sides when only the data differs.
    if (a.chunks() != b.chunks()) {
        std::string types;
        for (const auto& [type, data] : a.chunks())
            types += type + " ";
        types += "/ ";
        for (const auto& [type, data] : b.chunks())
            types += type + " ";
        return "other chunks: " + types;
    }
    return std::nullopt;
}

} // namespace pixelsieve::test
