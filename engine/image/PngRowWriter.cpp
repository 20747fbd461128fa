#include "engine/image/PngRowWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>

#include <libdeflate.h>
#include <zlib.h>

#include "engine/image/DeflateContinuation.h"
#include "platform/ByteOrder.h"

namespace pixelsieve::engine {

namespace {

using Bytes = std::vector<unsigned char>;

// Pictures whose filtered rows fit in this are deflated in one piece; larger ones in bands of
// kBandBytes joined into one stream (a band loses the matches into the one before it, well
// under 1 % at this size), so that the picture is never whole in memory.
constexpr std::size_t kWholeBytes = std::size_t{16} << 20;
constexpr std::size_t kBandBytes = std::size_t{8} << 20;
// Measured over the PNGs of the PDF corpus and the synthetic set (bench/RESULTS.md,
// bench/PdfPngSizes.cpp): no libdeflate level gives every file in no more bytes than MuPDF's
// zlib level 6 (level 12 still loses 4 % on a near-blank mask of the corpus, at 16 times
// zlib's time). Level 6 gives 0.997 of zlib's bytes unfiltered in 0.4 of its time.
constexpr int kDefaultLevel = 6;
// Pieces up to this size are deflated every way (unfiltered and filtered, unfiltered by zlib
// at level 6 as well) and the smallest kept: on small pictures libdeflate loses up to half
// again, and all of it costs little there.
constexpr std::size_t kSmallPiece = std::size_t{256} << 10;
// The least rows of each run of the filter trial, and how many times smaller the filtered
// sample must deflate: the smooth pictures of the synthetic set deflate to a third filtered,
// while filtering hugemono.pdf's bilevel rows doubled its time for a little less.
constexpr std::size_t kTrialRows = 4;
constexpr std::size_t kFilteredGain = 2;

// Compressors left by writers that ended, for the next: making one clears a few MiB, too
// much for each of a document's many small pictures.
class CompressorShelf {
  public:
    ~CompressorShelf()
    {
        for (auto& level : free_)
            for (libdeflate_compressor* compressor : level)
                libdeflate_free_compressor(compressor);
    }

    libdeflate_compressor* take(int level)
    {
        {
            const std::lock_guard lock(mutex_);
            auto& free = free_[level];
            if (!free.empty()) {
                libdeflate_compressor* compressor = free.back();
                free.pop_back();
                return compressor;
            }
        }
        return libdeflate_alloc_compressor(level);
    }

    void give_back(int level, libdeflate_compressor* compressor) noexcept
    {
        try {
            const std::lock_guard lock(mutex_);
            free_[level].push_back(compressor);
            return;
        } catch (...) {
        }
        libdeflate_free_compressor(compressor);
    }

  private:
    std::mutex mutex_;
    std::vector<libdeflate_compressor*> free_[13];
};

CompressorShelf& compressor_shelf()
{
    static CompressorShelf shelf;
    return shelf;
}

// Paeth's predictor.
inline int paeth(int left, int above, int above_left)
{
    const int p = left + above - above_left;
    const int to_left = std::abs(p - left);
    const int to_above = std::abs(p - above);
    const int to_above_left = std::abs(p - above_left);
    if (to_left <= to_above && to_left <= to_above_left)
        return left;
    return to_above <= to_above_left ? above : above_left;
}

// Writes filter `type` (0 to 4) of `row` to out[0] and its residuals after it.
void filter_row(int type, const unsigned char* row, const unsigned char* above, std::size_t size,
                std::size_t bpp, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(type);
    unsigned char* d = out + 1;
    switch (type) {
    case 0:
        std::memcpy(d, row, size);
        break;
    case 1:
        for (std::size_t i = 0; i < size; ++i)
            d[i] = static_cast<unsigned char>(row[i] - (i >= bpp ? row[i - bpp] : 0));
        break;
    case 2:
        for (std::size_t i = 0; i < size; ++i)
            d[i] = static_cast<unsigned char>(row[i] - above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < size; ++i)
            d[i] = static_cast<unsigned char>(row[i] -
                                              (((i >= bpp ? row[i - bpp] : 0) + above[i]) >> 1));
        break;
    default:
        for (std::size_t i = 0; i < size; ++i)
            d[i] = static_cast<unsigned char>(row[i] - paeth(i >= bpp ? row[i - bpp] : 0, above[i],
                                                             i >= bpp ? above[i - bpp] : 0));
        break;
    }
}

// libpng's choice: the filter whose residuals, taken as signed bytes, sum to the least.
// Ties go to the lower type, so a flat row keeps None.
int choose_filter(const unsigned char* row, const unsigned char* above, std::size_t size,
                  std::size_t bpp, Bytes& scratch)
{
    scratch.resize(size + 1);
    int best = 0;
    std::uint64_t best_sum = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
        filter_row(type, row, above, size, bpp, scratch.data());
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i <= size; ++i)
            sum += static_cast<std::uint64_t>(std::abs(int(static_cast<signed char>(scratch[i]))));
        if (sum < best_sum) {
            best_sum = sum;
            best = type;
        }
    }
    return best;
}

// The zlib header's FLEVEL for `level`, as libdeflate's own zlib wrapper sets it.
unsigned char zlib_flags(int level)
{
    if (level < 2)
        return 0x01;
    if (level < 6)
        return 0x5e;
    if (level == 6)
        return 0x9c;
    return 0xda;
}

// Raw deflate of `data` by zlib at level 6, as MuPDF's writer deflates; false on failure.
bool zlib_deflate(const Bytes& data, Bytes& out)
{
    z_stream zlib{};
    if (deflateInit2(&zlib, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&zlib, uLong(data.size())));
    zlib.next_in = const_cast<Bytef*>(data.data());
    zlib.avail_in = uInt(data.size());
    zlib.next_out = out.data();
    zlib.avail_out = uInt(out.size());
    const int result = deflate(&zlib, Z_FINISH);
    const std::size_t unused = std::min<std::size_t>(zlib.avail_out, out.size());
    deflateEnd(&zlib);
    // Erased rather than resized: the compiler can't tell that a resize here only shrinks.
    out.erase(out.end() - std::ptrdiff_t(unused), out.end());
    return result == Z_STREAM_END;
}

} // namespace

PngRowWriter::PngRowWriter(const Header& header, Output output)
    : header_(header), output_(std::move(output)), level_(kDefaultLevel)
{
}

PngRowWriter::~PngRowWriter()
{
    for (int level = 1; level <= 12; ++level)
        if (compressors_[level])
            compressor_shelf().give_back(level, compressors_[level]);
}

libdeflate_compressor* PngRowWriter::compressor(int level) const
{
    level = std::clamp(level, 1, 12);
    if (!compressors_[level])
        compressors_[level] = compressor_shelf().take(level);
    return compressors_[level];
}

std::optional<std::string> PngRowWriter::write_file(const DecodedPixels& pixels,
                                                    const std::filesystem::path& file)
{
    try {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        int error = out ? 0 : errno;
        PngRowWriter writer(
            {pixels.width, pixels.height, pixels.channels, pixels.x_pixels_per_metre,
             pixels.y_pixels_per_metre},
            [&out, &error](const unsigned char* data, std::size_t size) {
                if (out.write(reinterpret_cast<const char*>(data), std::streamsize(size)))
                    return true;
                error = errno;
                return false;
            });
        const std::size_t row =
            std::size_t(pixels.width) * std::size_t(std::max(pixels.channels, 0));
        bool written =
            out && pixels.samples.size() >= row * std::size_t(std::max(pixels.height, 0)) &&
            writer.add_rows(pixels.samples.data(), row, pixels.height) && writer.finish();
        if (written) {
            out.close();
            written = !out.fail();
            if (!written)
                error = errno;
        }
        if (written)
            return std::nullopt;
        out.close();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return error ? std::error_code(error, std::generic_category()).message()
                     : std::string("the pixels could not be written as PNG");
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return std::string("the pixels could not be written as PNG");
    }
}

std::uint32_t PngRowWriter::pixels_per_metre(int dots_per_inch)
{
    return static_cast<std::uint32_t>(dots_per_inch * 100 / 2.54 + 0.5);
}

bool PngRowWriter::write_chunk(const char* type, const unsigned char* data, std::size_t size)
{
    unsigned char head[8];
    platform::put_be32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32_z(0, head + 4, 4);
    if (size > 0)
        crc = crc32_z(crc, data, size);
    unsigned char tail[4];
    platform::put_be32(tail, static_cast<std::uint32_t>(crc));
    return output_(head, sizeof head) && (size == 0 || output_(data, size)) &&
           output_(tail, sizeof tail);
}

bool PngRowWriter::start()
{
    const Header& h = header_;
    if (h.width <= 0 || h.height <= 0 || h.channels < 1 || h.channels > 4)
        return false;
    row_bytes_ = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.channels);
    const std::size_t filtered_rows = (row_bytes_ + 1) * static_cast<std::size_t>(h.height);
    band_rows_ = filtered_rows <= kWholeBytes
                     ? static_cast<std::size_t>(h.height)
                     : std::max<std::size_t>(1, kBandBytes / (row_bytes_ + 1));
    above_.assign(row_bytes_, 0);
    raw_.reserve(std::min(filtered_rows, band_rows_ * (row_bytes_ + 1)));

    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char colour_type[] = {0, 0, 4, 2, 6};
    unsigned char ihdr[13];
    platform::put_be32(ihdr, static_cast<std::uint32_t>(h.width));
    platform::put_be32(ihdr + 4, static_cast<std::uint32_t>(h.height));
    ihdr[8] = 8;
    ihdr[9] = colour_type[h.channels];
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filters, no interlace
    unsigned char phys[9];
    platform::put_be32(phys, h.x_pixels_per_metre);
    platform::put_be32(phys + 4, h.y_pixels_per_metre);
    phys[8] = 1; // metre
    // The zlib header goes out with the first piece: a small picture's data is one IDAT.
    deflated_ = {0x78, zlib_flags(level_)};
    return output_(signature, sizeof signature) && write_chunk("IHDR", ihdr, sizeof ihdr) &&
           write_chunk("pHYs", phys, sizeof phys);
}

void PngRowWriter::filter_rows(bool adaptive, std::size_t first, std::size_t count,
                               Bytes& out) const
{
    const std::size_t bpp = static_cast<std::size_t>(header_.channels);
    out.resize(count * (row_bytes_ + 1));
    for (std::size_t y = first; y < first + count; ++y) {
        const unsigned char* row = raw_.data() + y * row_bytes_;
        const unsigned char* above = y == 0 ? above_.data() : row - row_bytes_;
        const int type = adaptive ? choose_filter(row, above, row_bytes_, bpp, scratch_) : 0;
        filter_row(type, row, above, row_bytes_, bpp, out.data() + (y - first) * (row_bytes_ + 1));
    }
}

bool PngRowWriter::choose_adaptive(std::size_t rows) const
{
    if (filters_ != Filters::chosen)
        return filters_ == Filters::adaptive;
    // Two runs of consecutive rows, centred in the halves of the piece, filtered both ways and
    // deflated fast: drawings and scans of the corpus deflate smaller unfiltered, smooth
    // pictures far smaller filtered.
    const std::size_t run = std::min(rows / 2, std::max<std::size_t>(kTrialRows, rows / 32));
    if (run == 0)
        return false;
    std::size_t sizes[2] = {0, 0};
    for (int adaptive = 0; adaptive < 2; ++adaptive)
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t first = half * (rows / 2) + (rows / 2 - run) / 2;
            filter_rows(adaptive != 0, first, run, sample_);
            libdeflate_compressor* fast = compressor(1);
            if (!fast)
                return false;
            trial_.resize(libdeflate_deflate_compress_bound(fast, sample_.size()));
            sizes[adaptive] += libdeflate_deflate_compress(fast, sample_.data(), sample_.size(),
                                                           trial_.data(), trial_.size());
        }
    // Filtering costs as much as deflating again: taken only where it pays off well.
    return sizes[1] * kFilteredGain < sizes[0];
}

bool PngRowWriter::deflate_pending(bool last)
{
    libdeflate_compressor* const deflater = compressor(level_);
    if (!deflater)
        return false;
    const std::size_t rows = raw_.size() / row_bytes_;
    const auto deflate_into = [deflater](const Bytes& data, Bytes& out) {
        out.resize(libdeflate_deflate_compress_bound(deflater, data.size()));
        out.resize(libdeflate_deflate_compress(deflater, data.data(), data.size(), out.data(),
                                               out.size()));
        return !out.empty();
    };
    Bytes& piece = piece_;
    const bool small = rows * (row_bytes_ + 1) <= kSmallPiece;
    if (small && filters_ == Filters::chosen) {
        // Small: every way, the smallest kept; unfiltered by zlib is MuPDF's own.
        Bytes& other = other_;
        Bytes& filtered_other = filtered_other_;
        filter_rows(false, 0, rows, filtered_);
        if (!deflate_into(filtered_, piece))
            return false;
        if (zlib_deflate(filtered_, other) && other.size() < piece.size())
            piece.swap(other);
        filter_rows(true, 0, rows, filtered_other);
        if (deflate_into(filtered_other, other) && other.size() < piece.size()) {
            piece.swap(other);
            filtered_.swap(filtered_other);
        }
    } else {
        filter_rows(choose_adaptive(rows), 0, rows, filtered_);
        if (!deflate_into(filtered_, piece))
            return false;
        if (small) {
            Bytes& other = other_;
            if (zlib_deflate(filtered_, other) && other.size() < piece.size())
                piece.swap(other);
        }
    }
    adler_ = libdeflate_adler32(adler_, filtered_.data(), filtered_.size());
    std::memcpy(above_.data(), raw_.data() + (rows - 1) * row_bytes_, row_bytes_);
    raw_.clear();
    filtered_.clear();
    if (!last && !continue_deflate_stream(piece))
        return false;
    deflated_.insert(deflated_.end(), piece.begin(), piece.end());
    if (last) {
        unsigned char check[4];
        platform::put_be32(check, adler_);
        deflated_.insert(deflated_.end(), check, check + 4);
    }
    const bool written = write_chunk("IDAT", deflated_.data(), deflated_.size());
    deflated_.clear();
    return written;
}

bool PngRowWriter::take_rows(const unsigned char* rows, std::size_t stride, int count)
{
    if (!started_) {
        started_ = true;
        if (!start())
            return false;
    }
    if (count < 0 || count > header_.height - rows_taken_)
        return false;
    for (int y = 0; y < count; ++y) {
        const unsigned char* row = rows + static_cast<std::size_t>(y) * stride;
        raw_.insert(raw_.end(), row, row + row_bytes_);
        ++rows_taken_;
        const bool last = rows_taken_ == header_.height;
        if ((raw_.size() == band_rows_ * row_bytes_ || last) && !deflate_pending(last))
            return false;
    }
    return true;
}

bool PngRowWriter::add_rows(const unsigned char* rows, std::size_t stride, int count) noexcept
{
    if (failed_)
        return false;
    try {
        failed_ = !take_rows(rows, stride, count);
    } catch (...) {
        failed_ = true;
    }
    return !failed_;
}

bool PngRowWriter::finish() noexcept
{
    if (failed_)
        return false;
    try {
        if (!started_ && !take_rows(nullptr, 0, 0))
            failed_ = true;
        else if (rows_taken_ != header_.height)
            failed_ = true;
        else
            failed_ = !write_chunk("IEND", nullptr, 0);
    } catch (...) {
        failed_ = true;
    }
    return !failed_;
}

} // namespace pixelsieve::engine
