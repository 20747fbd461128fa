#pragma once
// A picture decoded into memory, handed to the converter instead of a file to decode.

#include <cstdint>
#include <vector>

namespace pixelsieve::engine {

struct DecodedPixels {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; 8 bits each, alpha straight
    // The resolution a PNG of these pixels records (its pHYs chunk).
    std::uint32_t x_pixels_per_metre = 0;
    std::uint32_t y_pixels_per_metre = 0;
    std::vector<unsigned char> samples; // rows of width x channels, top to bottom
};

} // namespace pixelsieve::engine
