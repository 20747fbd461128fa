#pragma once
// What an image file's header says of its pixels, read without decoding them.

#include <string>
#include <string_view>

namespace pixelsieve::engine {

struct PictureHeader {
    int width = 0;  // 0: not told
    int height = 0; // 0: not told
    // "gray", "gray_alpha", "rgb", "rgba", "indexed", "cmyk"; empty: not told.
    std::string color_space;
    int bits_per_component = 0; // 0: not told
    bool operator==(const PictureHeader&) const = default;
};

// The header of the PNG, JPEG, GIF or BMP file whose first bytes are `bytes`; nothing is told
// for other formats or a header cut short. Never throws except std::bad_alloc.
PictureHeader read_picture_header(std::string_view bytes);

} // namespace pixelsieve::engine
