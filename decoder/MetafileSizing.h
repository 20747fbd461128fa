#pragma once
// What the EMF and WMF drawings share: the size checks and the sizing handed to librsvg.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decoder/SvgRendering.h"
#include "engine/helper/DecoderProtocol.h"

namespace pixelsieve::decoder {

// Why a picture of width x height pixels is refused: it is empty.
std::string empty_picture(long long width, long long height);

// True when width x height pixels is no empty picture. A picture of any larger size is drawn
// scaled down (capped): its size in a file costs nothing.
bool not_empty(long long width, long long height);

// The picture's size with the long side brought down to request.max_side, and the whole to
// request.max_pixels, keeping its aspect ratio; at least one pixel a side.
std::pair<unsigned, unsigned> capped(double width, double height, const Request& request);

struct MetafileSize {
    long long width = 0; // pixels at the request's dpi that the extent checks take
    long long height = 0;
    double scale = 1.0;       // from the picture's own units to those pixels
    double drawn_width = 0.0; // the size it is drawn at, before rounding and the cap
    double drawn_height = 0.0;
};

// An EMF picture's size at `dpi`: its rclBounds (inclusive pixels of the reference device)
// brought to dpi by the reference device's resolution; drawn, as libemf2svg sizes its SVG, from
// the bounds' difference. Nothing when the header is cut short.
std::optional<MetafileSize> emf_size(std::string_view emf, unsigned dpi);

// Where a WMF's records start and the logical rectangle they draw in: the placeable header's,
// else the first window origin and extent the records set, at `units_per_inch` (for a bare
// WMF one unit per 96-dpi pixel, as the translation to EMF takes MM_TEXT and the free modes).
struct WmfFrame {
    std::size_t records = 0; // offset of the METAHEADER
    int left = 0, top = 0, right = 0, bottom = 0;
    int units_per_inch = 96;
};

// The frame of the WMF in `wmf`; nothing when it has neither a placeable header nor a window
// extent, or ends inside its headers.
std::optional<WmfFrame> wmf_frame(std::string_view wmf);

// Why the WMF in `wmf` is refused before any library reads it: its header claims a largest
// record beyond the file (libwmf allocates that size up front; a few bytes can ask for
// gigabytes). Nothing when the claim is possible or the file is too short to tell.
std::optional<std::string> largest_record_lie(std::string_view wmf);

// librsvg's sizing for a metafile's SVG drawn at `scale`.
SvgSizing metafile_sizing(const Request& request, double scale);

} // namespace pixelsieve::decoder
