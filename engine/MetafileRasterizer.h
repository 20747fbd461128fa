#pragma once
// EMF and WMF pictures rasterised: EMF through libemf2svg and librsvg, WMF through libwmf.

#include <string>

#include "engine/DecodeResult.h"

namespace pixelsieve::engine {

// The long side of a rasterised metafile, in pixels; larger pictures are scaled down to it.
inline constexpr int max_metafile_side = 4096;
// A metafile whose own size at 96 dpi exceeds this on either side is refused as hostile.
inline constexpr long long max_metafile_extent = 65536;

// Rasterises `bytes` when their content is an EMF or WMF picture, at the picture's own size at
// 96 dpi with the long side capped at max_metafile_side; anything else comes back
// unrecognised. WMF uses libwmf's gd device (white background) and falls back to its svg device
// (transparent background, like EMF) when gd fails or draws one colour only. Refuses a picture
// whose own size is beyond max_metafile_extent. Call with vips_lock() held.
DecodeResult rasterize_metafile(const std::string& bytes);

// Renders SVG text with librsvg, the long side capped at max_metafile_side. Call with
// vips_lock() held.
DecodeResult render_svg(const std::string& svg);

// libwmf's SVG with what librsvg refuses mended: bytes that are not UTF-8 (text in the
// metafile's ANSI code page) become the Latin-1 characters they would be, and the SVG and
// xlink namespaces are declared on the root element.
std::string mend_libwmf_svg(std::string svg);

} // namespace pixelsieve::engine
