#pragma once
// EMF, WMF and SVG pictures rasterised in the decoder helper (engine/image/DecoderProcess.h): the
// libraries that draw them (libemf2svg, libwmf, librsvg) can crash, abort or hang on a
// damaged file, and then only that picture is lost.

#include <chrono>
#include <string>

#include "decoder/LibwmfSvg.h"
#include "engine/image/DecodeResult.h"
#include "engine/image/DecoderProcess.h"

namespace pixelsieve::engine {

// The long side of a rasterised metafile, in pixels; larger pictures are scaled down to it.
inline constexpr int max_metafile_side = 4096;
// A metafile whose own size at 96 dpi exceeds this on either side is refused as hostile.
inline constexpr long long max_metafile_extent = 65536;
// How long the helper may take over one picture before it is killed.
inline constexpr std::chrono::milliseconds metafile_time_limit{10000};

// Rasterises `bytes` when their content is an EMF, WMF or SVG picture; anything else comes
// back unrecognised. EMF and WMF are drawn at the picture's own size at 96 dpi with the long
// side capped at max_metafile_side, and refused when that size exceeds max_metafile_extent;
// WMF uses libwmf's gd device (white background) and falls back to its svg device
// (transparent background, like EMF) when gd fails or draws one colour only. SVG (gzip-
// compressed too) is drawn at its own size in CSS pixels, refused above max_image_pixels.
// The picture comes back in memory. A crash, abort or hang of the helper, or no helper at
// all, is a failure reason naming the library. Call inside run_vips_alone() (for the vips
// image made of the answer).
DecodeResult rasterize_metafile(const std::string& bytes);

// rasterize_metafile in two steps, so that the drawing, which can take seconds, holds no vips
// work up. True when `bytes` (a file's start will do) begin like an EMF, WMF or SVG picture.
bool looks_like_metafile(const std::string& bytes);

// A picture as the helper drew it, not yet a vips image.
struct MetafileDrawing {
    bool recognised = false; // an EMF, WMF or SVG picture, not yet made an image
    DecoderOutcome drawn;
};

// Draws `bytes` in the helper as rasterize_metafile does. Uses no vips and needs no lock:
// several pictures draw at once.
MetafileDrawing draw_metafile(const std::string& bytes);

// The drawing as rasterize_metafile gives it; its pixels move into the image, and a second
// call gives nothing. Call inside run_vips_alone().
DecodeResult metafile_image(MetafileDrawing& drawing);

// The mending of libwmf's SVG that the helper applies before librsvg draws it.
using decoder::mend_libwmf_svg;

} // namespace pixelsieve::engine
