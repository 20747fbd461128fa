// SVG on Windows: libvips' svgload, whose DLL has librsvg inside, sizes and draws it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <vips/vips.h>

#include "decoder/SvgRendering.h"

namespace pixelsieve::decoder {

namespace {

struct VipsImageHolder {
    VipsImage* image = nullptr;
    VipsImageHolder() = default;
    VipsImageHolder(const VipsImageHolder&) = delete;
    VipsImageHolder& operator=(const VipsImageHolder&) = delete;
    ~VipsImageHolder()
    {
        if (image)
            g_object_unref(image);
    }
};

std::string vips_errors()
{
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

Outcome vips_failure(const std::string& what_failed)
{
    const std::string message = vips_errors();
    return failed(what_failed + (message.empty() ? std::string() : ": " + message));
}

// svgload at `scale`, its header read (the drawing waits until the pixels are asked for).
bool load(std::string_view svg, double scale, VipsImageHolder& holder)
{
    return vips_svgload_buffer(const_cast<char*>(svg.data()), svg.size(), &holder.image, "scale",
                               scale, nullptr) == 0;
}

} // namespace

Outcome render_svg(std::string_view svg, const SvgSizing& sizing, std::string_view what)
{
    if (VIPS_INIT("pixelsieve-decoder") != 0)
        return vips_failure("libvips did not start");
    const std::string name(what);
    VipsImageHolder natural;
    if (!load(svg, 1.0, natural))
        return vips_failure("librsvg could not read the " + name);
    double scale = sizing.scale;
    // The cap is taken on the size at scale 1 in whole pixels, as on the other platforms.
    if (sizing.max_side > 0) {
        const double long_side = std::max(natural.image->Xsize, natural.image->Ysize) * scale;
        if (long_side > sizing.max_side)
            scale *= sizing.max_side / long_side;
    }
    // A larger picture is drawn smaller, keeping its aspect ratio, at the width the other
    // platforms give it; a row less where svgload's rounding would pass the limit.
    const double pixels = double(natural.image->Xsize) * natural.image->Ysize * scale * scale;
    if (sizing.max_pixels > 0 && pixels > double(sizing.max_pixels)) {
        const double fit = std::sqrt(double(sizing.max_pixels) / pixels);
        const double width = std::floor(std::round(natural.image->Xsize * scale) * fit);
        scale = (width + 0.25) / natural.image->Xsize;
    }
    VipsImageHolder scaled;
    if (!load(svg, scale, scaled))
        return vips_failure("librsvg could not read the " + name);
    if (double(scaled.image->Xsize) * scaled.image->Ysize > double(sizing.max_pixels)) {
        VipsImageHolder smaller;
        scale *= 1.0 - 1.5 / std::max(scaled.image->Xsize, scaled.image->Ysize);
        if (!load(svg, scale, smaller))
            return vips_failure("librsvg could not read the " + name);
        std::swap(scaled.image, smaller.image);
    }
    const std::uint64_t width = std::uint64_t(scaled.image->Xsize);
    const std::uint64_t height = std::uint64_t(scaled.image->Ysize);
    if (width < 1 || height < 1)
        return failed("the " + name + " is empty at " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels");
    if (width * height > sizing.max_pixels)
        return failed(too_many_pixels(width, height, sizing.max_pixels));
    if (scaled.image->Bands != 4 || scaled.image->BandFmt != VIPS_FORMAT_UCHAR)
        return failed("libvips drew the " + name + " in an unexpected pixel format");

    size_t size = 0;
    void* memory = vips_image_write_to_memory(scaled.image, &size);
    if (!memory)
        return vips_failure("librsvg could not draw the " + name);
    // svgload hands out straight (unpremultiplied) RGBA; the DLL's memory goes back to g_free.
    Picture picture;
    picture.width = std::uint32_t(width);
    picture.height = std::uint32_t(height);
    picture.rgba.assign(static_cast<std::uint8_t*>(memory),
                        static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    if (picture.rgba.size() != width * height * 4)
        return failed("libvips drew the " + name + " at an unexpected size");
    return drawn(std::move(picture));
}

} // namespace pixelsieve::decoder
