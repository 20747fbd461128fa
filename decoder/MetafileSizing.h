#pragma once
// What the EMF and WMF drawings share: the size checks and the sizing handed to librsvg. The
// frame their headers give is engine/helper/MetafileFrame.h's.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decoder/SvgRendering.h"
#include "engine/helper/DecoderProtocol.h"
#include "engine/helper/MetafileFrame.h"

namespace pixelsieve::decoder {

// Why a picture of width x height pixels is refused: it is empty.
std::string empty_picture(long long width, long long height);

// True when width x height pixels is no empty picture. A picture of any larger size is drawn
// scaled down (capped): its size in a file costs nothing.
bool not_empty(long long width, long long height);

// The picture's size with the long side brought down to request.max_side, and the whole to
// request.max_pixels, keeping its aspect ratio; at least one pixel a side.
std::pair<unsigned, unsigned> capped(double width, double height, const Request& request);

// librsvg's sizing for a metafile's SVG drawn at `scale`.
SvgSizing metafile_sizing(const Request& request, double scale);

} // namespace pixelsieve::decoder
