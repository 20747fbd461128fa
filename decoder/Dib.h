#pragma once
// Device-independent bitmaps in WMF records: found, decoded to be redrawn, and written back as
// PNG bitmaps for the EMF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixelsieve::decoder {

// A device-independent bitmap found in a record, checked to lie within it.
struct Dib {
    std::string_view info; // header and colour table
    std::string_view bits;
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: rows top-down
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::size_t header_size = 0;
    std::size_t colours = 0;
    std::size_t colour_size = 4;
};

// The DIB at the start of `bytes` (a record's rest), its colour table of `colour_usage`
// (DIB_RGB_COLORS or DIB_PAL_COLORS); nothing when its header is unknown or it runs past them.
// The result views `bytes`.
std::optional<Dib> parse_dib(std::string_view bytes, std::uint16_t colour_usage);

// Rows top-down, 4 bytes a pixel: blue, green, red, alpha.
struct Bgra {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<unsigned char> pixels;
};

// The uncompressed DIBs Office and LibreOffice write, decoded, palette indices looked up in
// `palette`; nothing for the rest and for those above 4 Mpixels.
std::optional<Bgra> decode_dib(const Dib& dib, const std::vector<std::uint32_t>& palette);

// A BI_PNG DIB of the image: its BITMAPINFOHEADER and its bits. libemf2svg draws a DIB's own
// pixels without their alpha, but hands a PNG on as it is. Nothing when zlib fails.
std::optional<std::pair<std::string, std::string>> png_dib(const Bgra& image);

} // namespace pixelsieve::decoder
