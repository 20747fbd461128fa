#pragma once
// The helper's one PNG writer: for its picture as it goes to the engine (an 8-bit RGBA PNG,
// written in pieces as its rows are deflated, so that neither side holds it whole beside the
// pixels), and for the bitmaps the WMF translation redraws into its EMF.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "decoder/Outcome.h"

namespace pixelsieve::decoder {

// How the rows are filtered and deflated, and how the deflated rows are cut into chunks.
struct PngStyle {
    bool sub_filter = true;  // Sub (flat colour becomes zeros), else no filter
    int level = 1;           // zlib's compression level
    bool run_lengths = true; // zlib's Z_RLE strategy, else its default
    bool one_idat = false;   // all of the deflated rows in one IDAT chunk
};

// The picture for the engine, which decodes it again at once: vector pictures are mostly flat
// colour, and run lengths are fast.
inline constexpr PngStyle answer_png_style{};
// A bitmap inside the EMF: the translated EMF's bytes stay as they are from one build to the
// next.
inline constexpr PngStyle bitmap_png_style{false, 6, false, true};

// Hands `picture` as a PNG in `style` to `write`, at most max_piece_size bytes a call. False
// when zlib fails; throws only std::bad_alloc.
bool write_picture_png(const Picture& picture,
                       const std::function<void(const char* data, std::size_t size)>& write,
                       const PngStyle& style = answer_png_style);

// `picture` as a PNG in `style`, whole in memory; nothing when zlib fails.
std::optional<std::string> picture_png(const Picture& picture, const PngStyle& style);

} // namespace pixelsieve::decoder
