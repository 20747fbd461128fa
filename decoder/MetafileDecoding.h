#pragma once
// EMF and WMF pictures drawn in the helper: EMF through libemf2svg and librsvg, WMF through
// libwmf's gd device or, as the fallback, its svg device and librsvg.

#include <string_view>

#include "decoder/DecoderProtocol.h"
#include "decoder/Outcome.h"

namespace pixelsieve::decoder {

// The EMF picture in request.payload at its frame's size at request.dpi, the long side capped
// at request.max_side; refused when its size exceeds request.max_extent on either side.
// Transparent background. Throws only std::bad_alloc.
Outcome decode_emf(const Request& request, const EnterStage& enter);

// The WMF picture in request.payload at libwmf's size for it at request.dpi, capped and refused
// as for EMF, drawn by libwmf's gd device (white background). Its failures, and a picture of
// one colour only, are marked may_fall_back: decode_wmf_with_svg_device may do better.
Outcome decode_wmf_with_gd(const Request& request, const EnterStage& enter);

// The same picture drawn by libwmf's svg device and librsvg (transparent background); it
// draws clipped drawings and white-on-clear logos that gd loses.
Outcome decode_wmf_with_svg_device(const Request& request, const EnterStage& enter);

} // namespace pixelsieve::decoder
