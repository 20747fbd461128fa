/*
 * Works out the pixel size at which a metafile is drawn, within the request's limits on side and
 * area, and words the messages about sizes.
 */
#include "decoder/MetafileSizing.h"
#include "engine/image/PixelLimit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pixelsieve::decoder {

namespace {

std::string size_text(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

std::string empty_picture(long long width, long long height)
{
    return "the metafile's picture is empty: " + size_text(width, height) + " pixels";
}

bool not_empty(long long width, long long height)
{
    return width >= 1 && height >= 1;
}

std::pair<unsigned, unsigned> capped(double width, double height, const Request& request)
{
    double scale = 1.0;
    // A limit of 0 means none. The scale starts at 1, so pictures are never enlarged: 4000 x 1000
    // with max_side 2000 gives 0.5, hence 2000 x 500.
    if (request.max_side > 0)
        scale = std::min(scale, request.max_side / std::max(width, height));
    double w = std::max(1.0, std::round(width * scale));
    double h = std::max(1.0, std::round(height * scale));
    if (request.max_pixels > 0 && w * h > double(request.max_pixels)) {
        // Area grows with the square of the scale, hence the root: 2000 x 500 under a limit of
        // 250000 gives sqrt(0.25) = 0.5, hence 1000 x 250.
        const double fit = std::sqrt(double(request.max_pixels) / (w * h));
        // Rounding down, unlike above, keeps the product from creeping back over the limit.
        w = std::max(1.0, std::floor(w * fit));
        h = std::max(1.0, std::floor(h * fit));
    }
    return {unsigned(w), unsigned(h)};
}

std::string too_many_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels)
{
    return engine::too_many_pixels_text(width, height, max_pixels);
}

SvgSizing metafile_sizing(const Request& request, double scale)
{
    return SvgSizing{scale, request.max_side, request.max_pixels};
}

} // namespace pixelsieve::decoder
