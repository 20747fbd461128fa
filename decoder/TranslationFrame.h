#pragma once
// Where a WMF picture lies and how large it is, read before its records are translated to EMF.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace pixelsieve::decoder {

struct TranslationFrame {
    std::size_t records = 0; // offset of the first record after the headers
    long long width = 0;     // 96-dpi pixels, at least 1 each
    long long height = 0;
    double window_x = 0, window_y = 0, window_w = 0, window_h = 0;
    int map_mode = 8; // MM_ANISOTROPIC
};

// The frame of the WMF in `wmf`: a placeable header's box sizes it, else the window extent the
// records set (in the metric mapping mode they set first, or one unit a pixel); the window
// maps either. The reason instead when there is no METAHEADER, no size or an empty one.
std::variant<TranslationFrame, std::string> translation_frame(std::string_view wmf);

} // namespace pixelsieve::decoder
