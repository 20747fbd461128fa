#pragma once
// The common PNG (8-bit grey, grey + alpha, RGB or RGBA, not interlaced, no transparency
// chunk, profile or Exif) decoded in one pass with libdeflate: vips' libpng loader inflates
// with zlib as it goes, and a PNG cut short must be inflated once more beforehand to be told.

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/image/VipsImageHandle.h"

namespace pixelsieve::engine {

// The largest filtered image data (rows and their filter bytes) decoded this way, a 4K
// screenshot in RGBA: the rows and the pixels are both in memory at once, where vips' loader
// holds a few strips. Larger pictures stream through it.
inline constexpr std::uint64_t kLargestPngInMemory = std::uint64_t{32} << 20;

// True when `head` (the file's first bytes) starts a PNG whose IHDR decode_plain_png() takes
// and whose file and rows are within its bound; the chunks and the data may still make it
// decline.
bool may_decode_plain_png(std::uint64_t file_size, const std::string& head);

// Decodes the PNG file `path` (`bytes` holds its first bytes, at least its signature and
// IHDR) into an image in memory with the bands, format, interpretation and resolution that
// vips' loader gives, and the same pixels. Returns an empty handle, having changed nothing,
// for every file that it does not take whole: another layout, an ancillary chunk that would
// change the picture, data that does not inflate to exactly the rows it should (cut short,
// damaged, a wrong Adler-32), filtered data over kLargestPngInMemory or a read failure. Those
// go through vips' loader as before, which tells what is wrong with them. Never throws.
VipsImageHandle decode_plain_png(const std::filesystem::path& path, std::uint64_t file_size,
                                 const std::string& head);

} // namespace pixelsieve::engine
