#include "decoder/SvgRendering.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace pixelsieve::decoder {

namespace {

// librsvg's CSS pixels: 1 px at 72 dpi, the resolution vips' svgload draws at by default.
constexpr double svg_dpi = 72.0;
// cairo draws at most 32767 pixels a side on one surface: larger pictures go in tiles.
constexpr int tile_side = 8192;

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
// Two overloads, so that one deleter serves both the context and the surface.
struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using Error = std::unique_ptr<GError, GErrorFree>;

// Empty when there is no error or no text in it; callers then leave out the colon too.
std::string message_of(const Error& error)
{
    return error && error->message ? std::string(error->message) : std::string();
}

// A length of the root element in CSS pixels; 0 for percentages, which need a viewport.
double css_pixels(const RsvgLength& length)
{
    constexpr double font_size = 12.0; // librsvg's default font size
    switch (length.unit) {
    case RSVG_UNIT_PX:
        return length.length;
    case RSVG_UNIT_EM:
        return length.length * font_size;
    case RSVG_UNIT_EX:
        return length.length * font_size / 2;
    case RSVG_UNIT_IN:
        return length.length * svg_dpi;
    // 2.54 cm is one inch, so it gives 72 pixels.
    case RSVG_UNIT_CM:
        return length.length * svg_dpi / 2.54;
    case RSVG_UNIT_MM:
        return length.length * svg_dpi / 25.4;
    case RSVG_UNIT_PT:
        return length.length * svg_dpi / 72;
    case RSVG_UNIT_PC:
        return length.length * svg_dpi / 6;
    // natural_size takes 0 as "not known" and turns to the viewBox or the drawn extent.
    default:
        return 0;
    }
}

// The picture's own size in CSS pixels: its width and height, else what its viewBox and one
// of them give, else the viewBox, else the extent of what it draws. Nothing when below half a
// pixel, which can't round to one.
std::optional<std::pair<double, double>> natural_size(RsvgHandle* handle)
{
    double width = 0;
    double height = 0;
    // False when the size can't be told without a viewport, as with percentages; the steps below
    // then work it out.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean has_width = FALSE;
        gboolean has_height = FALSE;
        gboolean has_viewbox = FALSE;
        // Zeroed, so that a length librsvg leaves untouched comes out of css_pixels as 0.
        RsvgLength given_width{};
        RsvgLength given_height{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &given_width, &has_height,
                                             &given_height, &has_viewbox, &viewbox);
        width = css_pixels(given_width);
        height = css_pixels(given_height);
        const bool viewbox_usable = has_viewbox && viewbox.width > 0 && viewbox.height > 0;
        // Both sides are known: they stand, and the viewBox is not consulted.
        if (width > 0 && height > 0) {
        } else if (width > 0 && viewbox_usable) {
            // A width of 200 with a viewBox of 400 x 100 gives a height of 50.
            height = width * viewbox.height / viewbox.width;
        } else if (height > 0 && viewbox_usable) {
            width = height * viewbox.width / viewbox.height;
        } else if (viewbox_usable) {
            width = viewbox.width;
            height = viewbox.height;
        }
        if (width <= 0 || height <= 0) {
            // The last resort measures what is drawn. The size runs from the origin, not from the
            // ink's left edge: ink at x 10 that is 30 wide gives a width of 40. If ink stays zero,
            // the check below refuses the picture.
            RsvgRectangle ink{};
            rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, nullptr, nullptr);
            width = ink.x + ink.width;
            height = ink.y + ink.height;
        }
    }
    if (!(width >= 0.5 && height >= 0.5)) // NaN too
        return std::nullopt;
    return std::pair{width, height};
}

// 0.5 gives 1 and 0.49 gives 0, which is why natural_size sets its limit at half a pixel.
double round_half_up(double value)
{
    return std::floor(value + 0.5);
}

// cairo's premultiplied native-endian ARGB to straight RGBA bytes, in place.
void to_straight_rgba(std::vector<std::uint8_t>& pixels)
{
    for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
        std::uint32_t argb;
        // The whole pixel is read before its bytes are overwritten. memcpy takes it in the
        // machine's own byte order, as cairo stored it, so the shifts below fit either endianness.
        std::memcpy(&argb, pixels.data() + at, 4);
        const unsigned a = argb >> 24;
        unsigned r = (argb >> 16) & 0xff;
        unsigned g = (argb >> 8) & 0xff;
        unsigned b = argb & 0xff;
        // Alpha 0 would divide by zero, and alpha 255 needs no change. In between, red 64 at alpha
        // 128 becomes 64 * 255 / 128 = 127.
        if (a != 0 && a != 255) {
            r = r * 255 / a;
            g = g * 255 / a;
            b = b * 255 / a;
        }
        pixels[at] = std::uint8_t(r);
        pixels[at + 1] = std::uint8_t(g);
        pixels[at + 2] = std::uint8_t(b);
        pixels[at + 3] = std::uint8_t(a);
    }
}

} // namespace

Outcome render_svg(std::string_view svg, const SvgSizing& sizing, std::string_view what)
{
    GError* raw_error = nullptr;
    Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(),
                                            &raw_error));
    Error error(raw_error);
    if (!handle) {
        const std::string message = message_of(error);
        return failed("librsvg could not read the " + std::string(what) +
                      (message.empty() ? std::string() : ": " + message));
    }
    rsvg_handle_set_dpi(handle.get(), svg_dpi);
    const auto natural = natural_size(handle.get());
    if (!natural)
        return failed("the " + std::string(what) + " has no size");
    const auto [natural_width, natural_height] = *natural;

    // The cap is taken on the size at scale 1 in whole pixels, as the engine always did.
    double scale = sizing.scale;
    if (sizing.max_side > 0) {
        const double long_side =
            std::max(round_half_up(natural_width), round_half_up(natural_height)) * scale;
        if (long_side > sizing.max_side)
            scale *= sizing.max_side / long_side;
    }
    double width = round_half_up(natural_width * scale);
    double height = round_half_up(natural_height * scale);
    if (!(width >= 1 && height >= 1))
        return failed("the " + std::string(what) + " is empty at " +
                      std::to_string(natural_width * scale) + " x " +
                      std::to_string(natural_height * scale) + " pixels");
    // A larger picture is drawn smaller, keeping its aspect ratio: its size in the file is
    // only a number.
    if (width * height > double(sizing.max_pixels)) {
        const double fit = std::sqrt(double(sizing.max_pixels) / (width * height));
        width = std::max(1.0, std::floor(width * fit));
        height = std::max(1.0, std::floor(height * fit));
    }

    Picture picture;
    picture.width = std::uint32_t(width);
    picture.height = std::uint32_t(height);
    picture.rgba.assign(std::size_t(picture.width) * picture.height * 4, 0);
    const int stride = int(picture.width) * 4;
    // The whole picture is the viewport of every tile; each tile is a window on it.
    const RsvgRectangle viewport{0, 0, width, height};
    for (std::uint32_t top = 0; top < picture.height; top += tile_side) {
        for (std::uint32_t left = 0; left < picture.width; left += tile_side) {
            const int tile_width = int(std::min<std::uint32_t>(tile_side, picture.width - left));
            const int tile_height = int(std::min<std::uint32_t>(tile_side, picture.height - top));
            std::unique_ptr<cairo_surface_t, CairoDestroy> surface(
                cairo_image_surface_create_for_data(
                    picture.rgba.data() + std::size_t(top) * stride + left * 4, CAIRO_FORMAT_ARGB32,
                    tile_width, tile_height, stride));
            std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
            if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
                return failed(std::string("cairo could not draw the ") + std::string(what) + ": " +
                              cairo_status_to_string(cairo_status(cr.get())));
            cairo_translate(cr.get(), -double(left), -double(top));
            raw_error = nullptr;
            const bool rendered =
                rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error);
            error.reset(raw_error);
            if (!rendered) {
                const std::string message = message_of(error);
                return failed("librsvg could not draw the " + std::string(what) +
                              (message.empty() ? std::string() : ": " + message));
            }
        }
    }
    to_straight_rgba(picture.rgba);
    return drawn(std::move(picture));
}

} // namespace pixelsieve::decoder
