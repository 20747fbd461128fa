#include "decoder/MetafileSizing.h"

#include <algorithm>
#include <cmath>

namespace pixelsieve::decoder {

namespace {

std::string size_text(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

std::string out_of_range(long long width, long long height, const Request& request)
{
    if (width < 1 || height < 1)
        return "the metafile's picture is empty: " + size_text(width, height) + " pixels";
    return "the metafile claims a picture of " + size_text(width, height) + " pixels at " +
           std::to_string(request.dpi) + " dpi, more than " + std::to_string(request.max_extent) +
           " per side";
}

bool extent_ok(long long width, long long height, const Request& request)
{
    return width >= 1 && height >= 1 && width <= request.max_extent && height <= request.max_extent;
}

std::pair<unsigned, unsigned> capped(double width, double height, const Request& request)
{
    const double scale = std::min(1.0, request.max_side / std::max(width, height));
    return {unsigned(std::max(1L, std::lround(width * scale))),
            unsigned(std::max(1L, std::lround(height * scale)))};
}

SvgSizing metafile_sizing(const Request& request, double scale)
{
    return SvgSizing{scale, request.max_side, request.max_pixels};
}

} // namespace pixelsieve::decoder
