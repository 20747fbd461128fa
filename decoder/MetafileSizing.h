#pragma once
// What the EMF and WMF drawings share: the size checks and the sizing handed to librsvg.

#include <string>
#include <utility>

#include "decoder/DecoderProtocol.h"
#include "decoder/SvgRendering.h"

namespace pixelsieve::decoder {

// Why a picture of width x height pixels (at request.dpi) is refused: empty, or larger than
// request.max_extent on a side.
std::string out_of_range(long long width, long long height, const Request& request);

// True when width x height pixels is neither empty nor beyond request.max_extent on a side.
bool extent_ok(long long width, long long height, const Request& request);

// The picture's size with the long side brought down to request.max_side.
std::pair<unsigned, unsigned> capped(double width, double height, const Request& request);

// librsvg's sizing for a metafile's SVG drawn at `scale`.
SvgSizing metafile_sizing(const Request& request, double scale);

} // namespace pixelsieve::decoder
