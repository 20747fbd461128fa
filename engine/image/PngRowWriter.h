#pragma once
// PNG files of 8-bit grey, grey and alpha, RGB or RGBA rows, deflated by libdeflate (small
// pictures by zlib too, keeping the smaller) and fed a band of rows at a time. The bytes
// depend on the picture alone, not on how its rows come.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/image/DecodedPixels.h"

struct libdeflate_compressor;

namespace pixelsieve::engine {

class PngRowWriter {
  public:
    // Takes the file's bytes in order; false stops the writer (its failure is the caller's).
    using Output = std::function<bool(const unsigned char* data, std::size_t size)>;

    struct Header {
        int width = 0;
        int height = 0;
        int channels = 0;                     // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
        std::uint32_t x_pixels_per_metre = 0; // the pHYs chunk, always written
        std::uint32_t y_pixels_per_metre = 0;
    };

    // A writer for a picture of `header` (width and height at least 1, channels 1 to 4;
    // anything else fails at the first call), giving its bytes to `output`.
    PngRowWriter(const Header& header, Output output);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // Adds the next `count` rows of width x channels samples, `stride` bytes apart. Returns
    // false once anything failed (the output, memory, the header, more rows than the height);
    // nothing more is written then. Never throws.
    bool add_rows(const unsigned char* rows, std::size_t stride, int count) noexcept;

    // Writes the rest of the file. False as add_rows(), or when fewer rows came than the
    // height. Never throws.
    bool finish() noexcept;

    // How the rows are filtered: each by libpng's choice among the five filters, all with
    // None (as MuPDF's writer does), or either, as a trial on a sample of each piece's rows
    // deflates smaller.
    enum class Filters { adaptive, none, chosen };

    // The libdeflate level (1 to 12) and filters, before the first row; for the benchmarks
    // that choose them.
    void set_level(int level) { level_ = level; }
    void set_filters(Filters filters) { filters_ = filters; }

    // Writes `pixels` to `file` (created or replaced) as their PNG. Returns nothing on
    // success, else the reason, with no partial file left. Never throws.
    static std::optional<std::string> write_file(const DecodedPixels& pixels,
                                                 const std::filesystem::path& file);

    // Pixels per metre for a resolution in dots per inch, rounded as MuPDF's PNG writer does.
    static std::uint32_t pixels_per_metre(int dots_per_inch);

  private:
    bool start();
    bool take_rows(const unsigned char* rows, std::size_t stride, int count);
    bool deflate_pending(bool last);
    // Rows [first, first + count) of the pending ones, filtered, into `out`.
    void filter_rows(bool adaptive, std::size_t first, std::size_t count,
                     std::vector<unsigned char>& out) const;
    bool choose_adaptive(std::size_t rows) const;
    bool write_chunk(const char* type, const unsigned char* data, std::size_t size);
    // The compressor of `level`, taken from the shelf once per writer; null without memory.
    libdeflate_compressor* compressor(int level) const;

    Header header_;
    Output output_;
    int level_;
    Filters filters_ = Filters::chosen;
    bool started_ = false;
    bool failed_ = false;
    int rows_taken_ = 0;
    std::size_t row_bytes_ = 0;
    std::size_t band_rows_ = 0;           // rows deflated together
    std::vector<unsigned char> above_;    // the row before the pending ones, zeros at first
    std::vector<unsigned char> raw_;      // the pending rows
    std::vector<unsigned char> filtered_; // filter bytes and residuals of the pending rows
    std::vector<unsigned char> deflated_; // the next IDAT chunk's data
    std::uint32_t adler_ = 1;
    // Work buffers and compressors kept by the writer, not by its thread: a thread_local with a
    // destructor crashes as a thread ends under mingw-w64, and would hold a thread's largest
    // piece for the thread's life.
    mutable std::vector<unsigned char> scratch_, sample_, trial_;
    std::vector<unsigned char> piece_, other_, filtered_other_;
    mutable libdeflate_compressor* compressors_[13] = {};
};

} // namespace pixelsieve::engine
