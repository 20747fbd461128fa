#pragma once
// EMF pictures drawn in the helper: through libemf2svg and librsvg, on Windows by GDI+.

#include "decoder/Outcome.h"
#include "engine/helper/DecoderProtocol.h"

namespace pixelsieve::decoder {

// The EMF picture in request.payload at its frame's size at request.dpi, the long side capped
// at request.max_side; refused only when empty. Transparent background. Throws only
// std::bad_alloc.
Outcome decode_emf(const Request& request, const EnterStage& enter);

} // namespace pixelsieve::decoder
