#pragma once
// WMF pictures drawn in the helper, through libwmf's gd device or, as the fallback, its svg
// device and librsvg. On Windows GDI+ draws them (a placeable header made up for bare WMFs,
// sized from their window extent) and there is no fallback.

#include "decoder/Outcome.h"
#include "engine/helper/DecoderProtocol.h"

namespace pixelsieve::decoder {

// The WMF picture in request.payload at libwmf's size for it at request.dpi, capped as for EMF
// (decoder/EmfDecoding.h), drawn by libwmf's gd device (white background). Its failures,
// and a picture of one colour only, are marked may_fall_back: decode_wmf_with_svg_device may do
// better.
Outcome decode_wmf_with_gd(const Request& request, const EnterStage& enter);

// The same picture drawn by libwmf's svg device and librsvg (transparent background); it
// draws clipped drawings and white-on-clear logos that gd loses.
Outcome decode_wmf_with_svg_device(const Request& request, const EnterStage& enter);

} // namespace pixelsieve::decoder
