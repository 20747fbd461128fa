#pragma once
// Metafiles drawn by Windows' own GDI+, as Office on Windows shows them (Windows only).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::decoder {

struct GdiplusPicture {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // straight RGBA, rows top to bottom, when ok
    std::string reason;             // when not ok
};

// The EMF in `emf` drawn by GDI+ with its frame stretched over width x height pixels, on a
// transparent background. Throws only std::bad_alloc.
GdiplusPicture draw_emf_with_gdiplus(std::string_view emf, std::uint32_t width,
                                     std::uint32_t height);

// The WMF records in `wmf` (a bare METAHEADER onwards, no placeable header) drawn by GDI+ as if
// a placeable header gave the logical rectangle left, top, right, bottom at `units_per_inch`,
// stretched over width x height pixels on a transparent background. Throws only
// std::bad_alloc.
GdiplusPicture draw_wmf_with_gdiplus(std::string_view wmf, int left, int top, int right, int bottom,
                                     int units_per_inch, std::uint32_t width, std::uint32_t height);

} // namespace pixelsieve::decoder
