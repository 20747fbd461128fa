#include "engine/image/PngEncoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "platform/ThreadGroup.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kPixelBytes = 4;
// Raw bytes per band: large enough that the lost matches across band starts cost well under
// 1 % (a band is deflated without its predecessor's window), small enough that a few bands
// in flight stay a few tens of MiB.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// libdeflate's fastest level: on photos, which are mostly noise, higher levels cost two to
// five times as long for 3 to 6 % smaller files.
constexpr int kDeflateLevel = 1;
constexpr std::size_t kMostChunkBytes = std::size_t{1} << 20;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A zlib inflate stream over raw deflate data, ended when it goes.
class RawInflate {
  public:
    RawInflate() { ready_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~RawInflate()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

unsigned char paeth(int left, int up, int up_left)
{
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left);
    const int to_up = std::abs(estimate - up);
    const int to_up_left = std::abs(estimate - up_left);
    if (to_left <= to_up && to_left <= to_up_left)
        return static_cast<unsigned char>(left);
    return static_cast<unsigned char>(to_up <= to_up_left ? up : up_left);
}

// Filters `row` against `above` with the filter whose residuals have the smallest sum of
// magnitudes (libpng's heuristic), writing the type byte and the residuals to `out`.
void filter_row(const unsigned char* row, const unsigned char* above, std::size_t size,
                unsigned char* out)
{
    std::array<std::uint64_t, 5> cost{};
    const auto magnitude = [](unsigned char residual) {
        return residual < 128 ? residual : 256 - residual;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const int left = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
        const int up = above[i];
        const int up_left = i >= kPixelBytes ? above[i - kPixelBytes] : 0;
        const int x = row[i];
        cost[0] += magnitude(static_cast<unsigned char>(x));
        cost[1] += magnitude(static_cast<unsigned char>(x - left));
        cost[2] += magnitude(static_cast<unsigned char>(x - up));
        cost[3] += magnitude(static_cast<unsigned char>(x - ((left + up) >> 1)));
        cost[4] += magnitude(static_cast<unsigned char>(x - paeth(left, up, up_left)));
    }
    const int type = int(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = static_cast<unsigned char>(type);
    unsigned char* residual = out + 1;
    for (std::size_t i = 0; i < size; ++i) {
        const int left = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
        const int up = above[i];
        const int up_left = i >= kPixelBytes ? above[i - kPixelBytes] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = left;
            break;
        case 2:
            predicted = up;
            break;
        case 3:
            predicted = (left + up) >> 1;
            break;
        case 4:
            predicted = paeth(left, up, up_left);
            break;
        default:
            break;
        }
        residual[i] = static_cast<unsigned char>(row[i] - predicted);
    }
}

// libdeflate ends every stream with a final block. All but the last band are turned into a
// stream that goes on: the final flag of its last block is cleared (found by walking its
// blocks with zlib) and an empty stored block brings the end to a byte boundary, as zlib's
// Z_SYNC_FLUSH does, so the next band's blocks follow.
bool continue_stream(Bytes& deflated)
{
    RawInflate inflater;
    if (!inflater.ready())
        return false;
    z_stream& zlib = inflater.stream();
    zlib.next_in = deflated.data();
    zlib.avail_in = uInt(deflated.size());
    std::vector<unsigned char> sink(256 * 1024);
    std::size_t last_block = 0; // bit where the block being decoded began
    std::size_t end = 0;
    for (;;) {
        zlib.next_out = sink.data();
        zlib.avail_out = uInt(sink.size());
        const int result = inflate(&zlib, Z_BLOCK);
        if (result != Z_OK && !(result == Z_BUF_ERROR && zlib.avail_out == 0))
            return false;
        // Stopped between blocks: 128, after the final one: 64 as well.
        const std::size_t bit = (deflated.size() - zlib.avail_in) * 8 - (zlib.data_type & 63);
        if ((zlib.data_type & 128) && (zlib.data_type & 64)) {
            end = bit;
            break;
        }
        if (zlib.data_type & 128)
            last_block = bit;
    }
    deflated[last_block / 8] &= static_cast<unsigned char>(~(1u << (last_block % 8)));
    deflated.resize((end + 7) / 8);
    // Three header bits (not final, stored) fit in the padding, or spill into a zero byte.
    const std::size_t padding = deflated.size() * 8 - end;
    if (padding < 3)
        deflated.push_back(0);
    for (unsigned char byte : {0x00, 0x00, 0xff, 0xff})
        deflated.push_back(byte);
    return true;
}

// One band of rows on its way from vips to the file.
struct Band {
    Bytes rows;  // the raw rows
    Bytes above; // the raw row before them (zeros for the first band)
    bool last = false;
    Bytes deflated;
    uLong adler = 1;
    std::size_t filtered_size = 0;
    bool failed = false;
    std::atomic<bool> done{false};
};

void deflate_band(Band& band, std::size_t row_bytes)
{
    const std::size_t count = band.rows.size() / row_bytes;
    Bytes filtered(count * (row_bytes + 1));
    const unsigned char* above = band.above.data();
    for (std::size_t y = 0; y < count; ++y) {
        const unsigned char* row = band.rows.data() + y * row_bytes;
        filter_row(row, above, row_bytes, filtered.data() + y * (row_bytes + 1));
        above = row;
    }
    band.rows = Bytes();
    band.filtered_size = filtered.size();
    band.adler = adler32_z(1, filtered.data(), filtered.size());
    Compressor compressor(libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor) {
        band.failed = true;
        return;
    }
    band.deflated.resize(libdeflate_deflate_compress_bound(compressor.get(), filtered.size()));
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), filtered.data(), filtered.size(),
                                    band.deflated.data(), band.deflated.size());
    band.deflated.resize(size);
    band.failed = size == 0 || (!band.last && !continue_stream(band.deflated));
}

void put_u32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The file, chunk by chunk; the first write error is kept.
class ChunkFile {
  public:
    explicit ChunkFile(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc)
    {
        if (!out_)
            error_ = "cannot create the file: " +
                     std::error_code(errno, std::generic_category()).message();
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void raw(const void* data, std::size_t size)
    {
        if (!ok())
            return;
        out_.write(static_cast<const char*>(data), std::streamsize(size));
        if (!out_)
            error_ = "cannot write the file: " +
                     std::error_code(errno, std::generic_category()).message();
    }
    void chunk(const char* type, const unsigned char* data, std::size_t size)
    {
        Bytes head;
        put_u32(head, std::uint32_t(size));
        head.insert(head.end(), type, type + 4);
        uLong crc = crc32_z(0, head.data() + 4, 4);
        if (size > 0) // crc32 of a null buffer is its initial value
            crc = crc32_z(crc, data, size);
        Bytes tail;
        put_u32(tail, std::uint32_t(crc));
        raw(head.data(), head.size());
        raw(data, size);
        raw(tail.data(), tail.size());
    }
    // Image data, gathered into IDAT chunks of at most kMostChunkBytes.
    void image_data(const unsigned char* data, std::size_t size)
    {
        while (size > 0) {
            const std::size_t piece = std::min(size, kMostChunkBytes - pending_.size());
            pending_.insert(pending_.end(), data, data + piece);
            data += piece;
            size -= piece;
            if (pending_.size() == kMostChunkBytes)
                flush_image_data();
        }
    }
    void flush_image_data()
    {
        if (!pending_.empty())
            chunk("IDAT", pending_.data(), pending_.size());
        pending_.clear();
    }
    void close()
    {
        out_.close();
        if (ok() && !out_)
            error_ = "cannot write the file: " +
                     std::error_code(errno, std::generic_category()).message();
    }

  private:
    std::ofstream out_;
    std::string error_;
    Bytes pending_;
};

// What vips_sink_disc's callback works on: bands are cut from the strips it delivers, handed
// to threads and written in order.
struct Writer {
    Writer(ChunkFile& file, std::size_t row_bytes, std::size_t band_rows, int height, int threads)
        : file(file), row_bytes(row_bytes), band_rows(band_rows), height(height), threads(threads),
          above(row_bytes, 0)
    {
    }
    ~Writer() { group.join_all(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    ChunkFile& file;
    const std::size_t row_bytes;
    const std::size_t band_rows;
    const int height;
    const int threads;
    Bytes above;
    std::unique_ptr<Band> filling;
    int rows_taken = 0;
    uLong adler = 1;
    bool failed = false;

    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::unique_ptr<Band>> in_flight;
    platform::ThreadGroup group; // last: joined before the bands go

    void add_row(const unsigned char* row)
    {
        if (!filling) {
            filling = std::make_unique<Band>();
            filling->above = above;
            filling->rows.reserve(band_rows * row_bytes);
        }
        filling->rows.insert(filling->rows.end(), row, row + row_bytes);
        ++rows_taken;
        if (filling->rows.size() == band_rows * row_bytes || rows_taken == height) {
            above.assign(row, row + row_bytes);
            filling->last = rows_taken == height;
            submit(std::move(filling));
        }
    }

    void submit(std::unique_ptr<Band> band)
    {
        Band* job = band.get();
        in_flight.push_back(std::move(band));
        const auto body = [this, job] {
            deflate_band(*job, row_bytes);
            std::lock_guard lock(mutex);
            job->done = true;
            finished.notify_all();
        };
        if (threads <= 1 || !group.start(body))
            body();
        while (int(in_flight.size()) >= std::max(threads, 1))
            write_oldest();
    }

    void write_oldest()
    {
        std::unique_ptr<Band> band;
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return in_flight.front()->done.load(); });
            band = std::move(in_flight.front());
            in_flight.pop_front();
        }
        if (band->failed)
            failed = true;
        if (failed)
            return;
        adler = adler32_combine(adler, band->adler, z_off_t(band->filtered_size));
        file.image_data(band->deflated.data(), band->deflated.size());
    }

    void drain()
    {
        while (!in_flight.empty())
            write_oldest();
    }
};

int take_strip(VipsRegion* region, VipsRect* area, void* data)
{
    auto& writer = *static_cast<Writer*>(data);
    for (int y = area->top; y < area->top + area->height; ++y)
        writer.add_row(
            reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region, area->left, y)));
    return writer.failed || !writer.file.ok() ? -1 : 0;
}

} // namespace

PngEncoder::PngEncoder(int threads) : threads_(std::max(threads, 1)) {}

std::optional<std::string> PngEncoder::write(VipsImage* rgba, const fs::path& file) const
{
    if (vips_image_get_bands(rgba) != 4 || vips_image_get_format(rgba) != VIPS_FORMAT_UCHAR)
        return std::string("the PNG writer takes 8-bit RGBA pictures only");
    const int width = vips_image_get_width(rgba);
    const int height = vips_image_get_height(rgba);
    const std::size_t row_bytes = std::size_t(width) * kPixelBytes;
    // Bands from the picture's size: at least one row, and as many bands as threads for
    // pictures that fill fewer than that many bands of kBandBytes.
    const std::size_t total = row_bytes * std::size_t(height);
    const std::size_t band_bytes =
        std::clamp(total / std::size_t(threads_), std::size_t{256} << 10, kBandBytes);
    const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / row_bytes);

    ChunkFile out(file);
    if (!out.ok())
        return out.error();
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.raw(signature, sizeof signature);
    Bytes header;
    put_u32(header, std::uint32_t(width));
    put_u32(header, std::uint32_t(height));
    for (unsigned char byte : {8, 6, 0, 0, 0}) // 8 bits, RGBA, deflate, adaptive, no interlace
        header.push_back(byte);
    out.chunk("IHDR", header.data(), header.size());
    static constexpr unsigned char zlib_header[] = {0x78, 0x01}; // 32 KiB window, fastest
    out.image_data(zlib_header, sizeof zlib_header);

    uLong adler = 1;
    {
        Writer writer(out, row_bytes, band_rows, height, threads_);
        const int sunk = vips_sink_disc(rgba, take_strip, &writer);
        writer.drain();
        adler = writer.adler;
        if (!out.ok())
            return out.error();
        if (writer.failed)
            return std::string("the rows could not be compressed");
        if (sunk != 0)
            return std::string("the image library could not deliver the rows");
    }
    Bytes check;
    put_u32(check, std::uint32_t(adler));
    out.image_data(check.data(), check.size());
    out.flush_image_data();
    out.chunk("IEND", nullptr, 0);
    out.close();
    if (!out.ok())
        return out.error();
    return std::nullopt;
}

} // namespace pixelsieve::engine
