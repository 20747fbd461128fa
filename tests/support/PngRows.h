#pragma once
// 8-bit PNG files read back row by row, without holding the picture, to compare two files'
// pixels and chunks however each was deflated and filtered.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace pixelsieve::test {

class PngRows {
  public:
    // Reads the signature and the chunks before the image data; error() tells what failed.
    explicit PngRows(const std::filesystem::path& file);
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return int(bpp_); }
    // Every chunk in order but the image data, which stands as one "IDAT" entry with no bytes
    // however it is split, type and data.
    const std::vector<std::pair<std::string, std::string>>& chunks() const { return chunks_; }

    // The next row, unfiltered; false at the end or on an error.
    bool next_row(std::vector<std::uint8_t>& row);
    // After the last row: reads the chunks after the image data. False on an error.
    bool read_to_end();

  private:
    bool read_chunk_head(std::uint32_t& length, std::string& type);
    bool fill(std::size_t bytes); // inflates until `bytes` are at hand

    std::ifstream in_;
    std::string error_;
    int width_ = 0;
    int height_ = 0;
    std::size_t bpp_ = 1;
    std::size_t row_bytes_ = 0;
    int rows_read_ = 0;
    std::vector<std::pair<std::string, std::string>> chunks_;
    std::uint32_t idat_left_ = 0; // of the IDAT chunk being read
    bool in_idat_ = false;
    z_stream zlib_{};
    bool zlib_ready_ = false;
    std::vector<std::uint8_t> inflated_;
    std::size_t inflated_at_ = 0;
    std::vector<std::uint8_t> above_;
};

// Nothing when `ours` shows the pixels, header and chunks of `reference` (its image data
// deflated and filtered in any way), else what differs first.
std::optional<std::string> png_difference(const std::filesystem::path& ours,
                                          const std::filesystem::path& reference);

} // namespace pixelsieve::test
