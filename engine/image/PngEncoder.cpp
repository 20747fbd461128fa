#include "engine/image/PngEncoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "engine/image/DeflateContinuation.h"
#include "platform/TaskPool.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kPixelBytes = 4;
// Raw bytes per band: large enough that the lost matches across band starts cost well under
// 1 % (a band is deflated without its predecessor's window), small enough that a few bands
// in flight stay a few tens of MiB.
constexpr std::size_t kBandBytes = std::size_t{2} << 20;
// Bands a smaller picture is cut into (none under 256 KiB), whatever the threads.
constexpr std::size_t kBandsWanted = 8;
// libdeflate's fastest level: on photos, which are mostly noise, higher levels cost two to
// five times as long for 3 to 6 % smaller files.
constexpr int kFastLevel = 1;
// Drawings, masks and screenshots (a band that deflates to less than a sixth) and small
// bands are deflated again harder: level 1 leaves them up to half as large again as zlib's
// level 6. Level 6 gives about zlib's size; 9 only where a band deflates to less than a
// thirty-second (flat drawings, whose long matches make it quick): a smooth 4000 x 2250
// scan (a twelfth) took 2.1 s at 9 against 0.6 s at 6, for 8 % less.
constexpr int kDrawingLevel = 6;
constexpr std::size_t kDrawingRatio = 6;
constexpr int kFlatLevel = 9;
constexpr std::size_t kFlatRatio = 32;
// Bands of up to 256 KiB, which every picture of up to 2 MiB is cut into, at level 7: 12
// (near-optimal parsing) took two thirds of the conversion set's PNG time, 65 s of one core
// for its 1042 files against 22 s at 7, for files 7 % smaller. Icons and other bands of up
// to 16 KiB stay at 12, where it costs little.
constexpr std::size_t kSmallBand = std::size_t{256} << 10;
constexpr int kSmallLevel = 7;
constexpr std::size_t kTinyBand = std::size_t{16} << 10;
constexpr int kTinyLevel = 12;
constexpr std::size_t kMostChunkBytes = std::size_t{1} << 20;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// The filters of PNG, in the order of their type bytes.
enum Filter { none, sub, up, average, paeth };

// Paeth's predictor without branches, so that the loops over it vectorise.
inline int paeth_of(int left, int above, int above_left)
{
    const int to_left = std::abs(above - above_left);
    const int to_above = std::abs(left - above_left);
    const int to_above_left = std::abs(left + above - 2 * above_left);
    const int nearer = to_above <= to_above_left ? above : above_left;
    return to_left <= to_above && to_left <= to_above_left ? left : nearer;
}

// The prediction of byte i from `left` (the byte one pixel before, 0 for the first pixel),
// `above` and `above_left`.
template <Filter type> inline int predict(int left, int above, int above_left)
{
    if constexpr (type == sub)
        return left;
    else if constexpr (type == up)
        return above;
    else if constexpr (type == average)
        return (left + above) >> 1;
    else if constexpr (type == paeth)
        return paeth_of(left, above, above_left);
    else
        return 0;
}

// __restrict: without it the compiler guards against `out` overlapping the rows and keeps
// the loop scalar.
template <Filter type>
void apply(const unsigned char* __restrict row, const unsigned char* __restrict above,
           std::size_t size, unsigned char* __restrict out)
{
    for (std::size_t i = 0; i < std::min(size, kPixelBytes); ++i)
        out[i] = static_cast<unsigned char>(row[i] - predict<type>(0, above[i], 0));
    for (std::size_t i = kPixelBytes; i < size; ++i)
        out[i] = static_cast<unsigned char>(
            row[i] - predict<type>(row[i - kPixelBytes], above[i], above[i - kPixelBytes]));
}

// The filter is chosen from a sample of each row, a span of kSampleSpan bytes in every
// kSampleStride: scoring every byte with all five filters took longer than deflating them.
constexpr std::size_t kSampleSpan = 128;
constexpr std::size_t kSampleStride = 256;

// The sum of the residuals' magnitudes (as signed bytes) of a filter over the sample of one
// row. Rows wider than 2^24 bytes cannot overflow it: vips images are narrower.
template <Filter type>
std::uint32_t cost(const unsigned char* row, const unsigned char* above, std::size_t size)
{
    std::uint32_t sum = 0;
    const auto magnitude = [](int residual) {
        return std::uint32_t(std::abs(int(static_cast<signed char>(residual))));
    };
    for (std::size_t i = 0; i < std::min(size, kPixelBytes); ++i)
        sum += magnitude(row[i] - predict<type>(0, above[i], 0));
    for (std::size_t start = kPixelBytes; start < size; start += kSampleStride) {
        const std::size_t end = std::min(size, start + kSampleSpan);
        for (std::size_t i = start; i < end; ++i)
            sum += magnitude(row[i] -
                             predict<type>(row[i - kPixelBytes], above[i], above[i - kPixelBytes]));
    }
    return sum;
}

using Costs = std::array<std::uint32_t, 5>;

Costs costs_of(const unsigned char* row, const unsigned char* above, std::size_t size)
{
    return {cost<none>(row, above, size), cost<sub>(row, above, size), cost<up>(row, above, size),
            cost<average>(row, above, size), cost<paeth>(row, above, size)};
}

// How hard the choice leans to Up, which keeps runs of the row above intact that fast deflate
// finds as matches: Up is taken unless another filter scores 1/lean lower. A quarter suits
// drawings and most photos (a third made some drawings 14 % larger); some photos come out
// up to 4 % smaller with half, so bands deflated fast try both on a sample of their rows.
enum Lean : std::uint32_t { usual = 4, strong = 2 };

// The filter of the smallest sum of residuals over the sample (libpng's heuristic), leaning
// to Up.
Filter choose(const Costs& costs, Lean lean)
{
    const auto best = Filter(std::min_element(costs.begin(), costs.end()) - costs.begin());
    return costs[up] - costs[up] / lean <= costs[best] ? up : best;
}

// Writes the type byte of `type` and the residuals of `row` to `out`.
void filter_row(Filter type, const unsigned char* row, const unsigned char* above, std::size_t size,
                unsigned char* out)
{
    out[0] = static_cast<unsigned char>(type);
    switch (type) {
    case none:
        std::memcpy(out + 1, row, size);
        break;
    case sub:
        apply<sub>(row, above, size, out + 1);
        break;
    case up:
        apply<up>(row, above, size, out + 1);
        break;
    case average:
        apply<average>(row, above, size, out + 1);
        break;
    case paeth:
        apply<paeth>(row, above, size, out + 1);
        break;
    }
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

// What deflating a band needs beside the band, kept from band to band by one deflater at a
// time: the compressors (making one clears a few MiB) and buffers whose fresh pages cost as
// much as filtering them. A picture's tasks share the picture's own, so they go with it.
struct Workspace {
    std::array<Compressor, 13> compressors;
    Bytes scratch;
    Bytes part;
    Bytes sample;
    Bytes filtered;
    std::vector<Costs> costs;

    // The compressor of `level`, made once.
    libdeflate_compressor* compressor_at(int level)
    {
        Compressor& compressor = compressors.at(std::size_t(level));
        if (!compressor)
            compressor.reset(libdeflate_alloc_compressor(level));
        return compressor.get();
    }
};

// The lean's trial: kTrialRuns runs of consecutive rows (so that Up's matches a row apart
// count), centred in equal parts of the band, together a sixteenth of its rows and at least
// kTrialRows each.
constexpr std::size_t kTrialRuns = 2;
constexpr std::size_t kTrialRows = 4;

// The raw rows of a band with the row before them and each row's filter costs.
struct BandRows {
    const unsigned char* rows;
    const unsigned char* above; // the row before the first
    std::size_t row_bytes;
    std::size_t count;
    const std::vector<Costs>& costs;

    const unsigned char* row(std::size_t y) const { return rows + y * row_bytes; }
    const unsigned char* row_above(std::size_t y) const { return y == 0 ? above : row(y - 1); }

    // Filters rows [first, first + rows_wanted) with `lean` into `out` (resized to fit).
    void filter(Lean lean, std::size_t first, std::size_t rows_wanted, Bytes& out) const
    {
        out.resize(rows_wanted * (row_bytes + 1));
        for (std::size_t y = first; y < first + rows_wanted; ++y)
            filter_row(choose(costs[y], lean), row(y), row_above(y), row_bytes,
                       out.data() + (y - first) * (row_bytes + 1));
    }
};

// Deflates `data` at `level` into `out`, unless `out` already holds something smaller.
// Returns false when libdeflate fails.
bool deflate_into(Workspace& work, const Bytes& data, int level, Bytes& out)
{
    libdeflate_compressor* compressor = work.compressor_at(level);
    if (!compressor)
        return false;
    Bytes& scratch = work.scratch;
    scratch.resize(libdeflate_deflate_compress_bound(compressor, data.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(),
                                                         scratch.data(), scratch.size());
    if (size == 0)
        return false;
    if (out.empty() || size < out.size())
        out.assign(scratch.begin(), scratch.begin() + std::ptrdiff_t(size));
    return true;
}

// The lean whose filtered sample deflates smaller at the fast level (usual on a tie or a
// failure, which the band's own deflate then reports).
Lean trial_lean(Workspace& work, const BandRows& band)
{
    const std::size_t run_rows = std::max(kTrialRows, band.count / (16 * kTrialRuns));
    if (band.count < run_rows * kTrialRuns)
        return usual;
    Bytes& part = work.part;
    Bytes& deflated = work.sample;
    std::array<std::size_t, 2> sizes{};
    const std::array<Lean, 2> leans = {usual, strong};
    for (std::size_t i = 0; i < leans.size(); ++i) {
        for (std::size_t run = 0; run < kTrialRuns; ++run) {
            // Runs centred in equal parts of the band.
            const std::size_t part_rows = band.count / kTrialRuns;
            const std::size_t first = run * part_rows + (part_rows - run_rows) / 2;
            band.filter(leans[i], first, run_rows, part);
            deflated.clear();
            if (!deflate_into(work, part, kFastLevel, deflated))
                return usual;
            sizes[i] += deflated.size();
        }
    }
    return sizes[1] < sizes[0] ? strong : usual;
}

void deflate_band(Workspace& work, Band& band, std::size_t row_bytes)
{
    const std::size_t count = band.rows.size() / row_bytes;
    std::vector<Costs>& costs = work.costs;
    costs.resize(count);
    const BandRows rows{band.rows.data(), band.above.data(), row_bytes, count, costs};
    for (std::size_t y = 0; y < count; ++y)
        costs[y] = costs_of(rows.row(y), rows.row_above(y), row_bytes);
    Bytes& filtered = work.filtered;
    const auto filter_all = [&](Lean lean) {
        rows.filter(lean, 0, count, filtered);
        // libdeflate's Adler-32 (and CRC-32, below) are vectorised; zlib's are not.
        band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
        band.filtered_size = filtered.size();
    };
    bool deflated = false;
    if (count * (row_bytes + 1) <= kSmallBand) {
        filter_all(usual);
        deflated = deflate_into(
            work, filtered, filtered.size() <= kTinyBand ? kTinyLevel : kSmallLevel, band.deflated);
    } else {
        const Lean lean = trial_lean(work, rows);
        filter_all(lean);
        deflated = deflate_into(work, filtered, kFastLevel, band.deflated);
        if (deflated && band.deflated.size() * kDrawingRatio < filtered.size()) {
            // Drawings keep the usual lean, which suits the harder level.
            if (lean != usual) {
                filter_all(usual);
                band.deflated.clear();
                deflated = deflate_into(work, filtered, kFastLevel, band.deflated);
            }
            const bool flat = band.deflated.size() * kFlatRatio < filtered.size();
            deflated = deflated && deflate_into(work, filtered, flat ? kFlatLevel : kDrawingLevel,
                                                band.deflated);
        }
    }
    band.rows = Bytes();
    // libdeflate ends every stream: all bands but the last are made to go on.
    band.failed = !deflated || (!band.last && !continue_deflate_stream(band.deflated));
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
        std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
        if (size > 0)
            crc = libdeflate_crc32(crc, data, size);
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

// What vips_sink_disc's callback works on: bands are cut from the strips it delivers, deflated
// as tasks of the run's pool (each thread with a workspace of the picture's), at
// most `threads` in flight, and written in order.
struct Writer {
    Writer(ChunkFile& file, std::size_t row_bytes, std::size_t band_rows, int height, int threads)
        : file(file), row_bytes(row_bytes), band_rows(band_rows), height(height), threads(threads),
          above(row_bytes, 0), tasks(pool_for(own_pool, threads))
    {
    }
    ~Writer() { tasks.wait(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The run's pool, else one of `threads` threads for this picture.
    static platform::TaskPool& pool_for(std::optional<platform::TaskPool>& own, int threads)
    {
        if (platform::TaskPool* current = platform::TaskPool::current())
            return *current;
        return own.emplace(threads > 1 ? threads : 0);
    }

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
    std::deque<std::unique_ptr<Band>> in_flight; // in file order
    // Guarded by mutex: the workspace of each thread that deflated a band of the picture.
    std::vector<std::pair<std::thread::id, std::unique_ptr<Workspace>>> workspaces;
    std::optional<platform::TaskPool> own_pool; // when the run has none
    platform::TaskGroup tasks;                  // last: waited for before the bands go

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

    void deflate(Band& band, Workspace* work)
    {
        try {
            deflate_band(*work, band, row_bytes);
        } catch (...) {
            band.failed = true; // no memory: the picture fails, and nothing waits for ever
        }
        std::lock_guard lock(mutex);
        band.done = true;
        finished.notify_all();
    }

    // A task's deflate, with the workspace of the picture's that its thread uses (a thread
    // keeps its caches warm from band to band).
    void deflate_in_task(Band& band)
    {
        Workspace* work = nullptr;
        try {
            std::lock_guard lock(mutex);
            const std::thread::id me = std::this_thread::get_id();
            for (auto& [thread, kept] : workspaces)
                if (thread == me)
                    work = kept.get();
            if (!work) {
                workspaces.emplace_back(me, std::make_unique<Workspace>());
                work = workspaces.back().second.get();
            }
        } catch (...) {
            work = nullptr;
        }
        if (!work) {
            std::lock_guard lock(mutex);
            band.failed = true;
            band.done = true;
            finished.notify_all();
            return;
        }
        deflate(band, work);
    }

    void submit(std::unique_ptr<Band> band)
    {
        Band* job = band.get();
        in_flight.push_back(std::move(band));
        // One thread, or nothing queued: this one deflates, with the workspace its thread
        // keeps from picture to picture.
        if (threads <= 1 || !tasks.submit([this, job] { deflate_in_task(*job); })) {
            thread_local Workspace own;
            deflate(*job, &own);
        }
        while (int(in_flight.size()) >= std::max(threads, 1))
            write_oldest();
    }

    void write_oldest()
    {
        std::unique_ptr<Band> band;
        // The pool's threads may all be busy elsewhere: bands no thread has begun are
        // deflated here, oldest first.
        while (!in_flight.front()->done.load() && tasks.run_one()) {
        }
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
    // Bands from the picture's size alone, so that the file's bytes are the same on any
    // number of threads: at least one row, and up to kBandsWanted bands for pictures that fill
    // fewer than that many bands of kBandBytes.
    const std::size_t total = row_bytes * std::size_t(height);
    const std::size_t band_bytes =
        std::clamp(total / kBandsWanted, std::size_t{256} << 10, kBandBytes);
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
