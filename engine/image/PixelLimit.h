#pragma once
// The words for a picture larger than the pixel limit, the same from every decoder: in the
// engine and in the decoder helper, which links nothing of the engine (hence inline).

#include <cstdint>
#include <string>

namespace pixelsieve::engine {

// "<width> x <height> pixels is above the limit of <max_pixels> pixels".
inline std::string too_many_pixels_text(std::uint64_t width, std::uint64_t height,
                                        std::uint64_t max_pixels)
{
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels is above the limit of " + std::to_string(max_pixels) + " pixels";
}

} // namespace pixelsieve::engine
