#pragma once
// SVG drawn with librsvg and cairo (on Windows through libvips' svgload, which has librsvg
// inside), sized as libvips' svgload sizes it, so that moving SVG out of the engine's process
// changed no picture's size.

#include <cstdint>
#include <string_view>

#include "decoder/Outcome.h"

namespace pixelsieve::decoder {

struct SvgSizing {
    double scale = 1.0;           // of the SVG's own size in CSS pixels (72 dpi for librsvg)
    std::uint32_t max_side = 0;   // when set, the long side is scaled down to it
    std::uint64_t max_pixels = 0; // a larger picture is drawn smaller, to fit this many pixels
};

// Draws `svg` (SVG text, or gzip-compressed SVG) at its own size times sizing.scale, rounded
// to whole pixels, the long side capped at sizing.max_side and the whole scaled down to fit
// sizing.max_pixels, keeping its aspect ratio; transparent where nothing is drawn. `what` names the
// picture in failure reasons ("SVG picture"). Throws only std::bad_alloc.
Outcome render_svg(std::string_view svg, const SvgSizing& sizing, std::string_view what);

// "<width> x <height> pixels is above the limit of <max_pixels> pixels", as the engine says it
// (defined in MetafileSizing.cpp, which both platforms build).
std::string too_many_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels);

} // namespace pixelsieve::decoder
