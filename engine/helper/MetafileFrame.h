#pragma once
// The frame of an EMF or WMF picture as its headers give it: whether the bytes are one, where
// its records start and what rectangle they draw in. Shared by the engine, which picks the
// helper's kind from it, and the helper, which sizes the picture by it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::decoder {

// The first four bytes of a placeable WMF, little-endian.
inline constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
inline constexpr std::size_t placeable_header_size = 22;
inline constexpr std::size_t metaheader_size = 18;

// True when `bytes` begin with an EMR_HEADER carrying the " EMF" signature.
bool is_emf(std::string_view bytes);

// True when `bytes` begin with a whole placeable header, or with a bare METAHEADER (in memory
// or on disk, 9 words long, Windows 3.0 or later).
bool is_wmf(std::string_view bytes);

// True when the METAHEADER at `at` of `bytes` is whole and is one as is_wmf takes it.
bool is_metaheader(std::string_view bytes, std::size_t at);

// A placeable WMF header's bounding box (logical units) and its units per inch, as stored.
struct PlaceableHeader {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint16_t units_per_inch = 0;
};

// The placeable header `wmf` begins with; nothing when it has none or it is cut short.
std::optional<PlaceableHeader> placeable_header(std::string_view wmf);

// Logical units per inch of the metric mapping modes (MM_LOMETRIC .. MM_TWIPS); 0 for the rest.
double units_per_inch(int map_mode);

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

} // namespace pixelsieve::decoder
