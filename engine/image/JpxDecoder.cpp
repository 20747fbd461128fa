/*
 * Turns JPEG 2000 bytes into an sRGB vips image: MuPDF decodes, libvips only receives the pixels.
 * The bytes become a MuPDF image whose size is checked, then a pixmap, an RGB pixmap and finally
 * RGBA rows with the alpha premultiplication undone. MuPDF reports errors by longjmp, so the calls
 * that make these objects share one fz_try, and the objects are dropped by hand after it.
 */
#include "engine/image/JpxDecoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <mupdf/fitz.h>

#include "engine/MupdfContext.h"
#include "engine/image/PixelLimit.h"

namespace pixelsieve::engine {

namespace {

// Room for the decoded picture at the pixel limit, its RGB copy and the codec's own buffers.
std::size_t memory_limit_for(std::uint64_t max_pixels)
{
    // For 180 million pixels this is 1440 MB plus 256 MiB, about 1.7 GB.
    return std::size_t(max_pixels) * 8 + (std::size_t(256) << 20);
}

} // namespace

bool is_jpeg2000(const std::string& bytes)
{
    const std::string_view data(bytes);
    // The length is spelled out because the signature starts with zero bytes, where a plain
    // literal would end.
    constexpr std::string_view jp2_signature("\0\0\0\x0CjP  \r\n\x87\n", 12);
    constexpr std::string_view codestream("\xFF\x4F\xFF\x51", 4);
    return data.substr(0, jp2_signature.size()) == jp2_signature ||
           data.substr(0, codestream.size()) == codestream;
}

DecodeResult decode_jpeg2000(const std::string& bytes, std::uint64_t max_pixels)
{
    DecodeResult result;
    result.recognised = true;
    MupdfContext context(memory_limit_for(max_pixels));
    fz_context* ctx = context.get();
    if (!ctx) {
        result.reason = "MuPDF could not be started for the JPEG 2000 picture";
        return result;
    }

    // fz_try is setjmp/longjmp: only C values live across it.
    fz_buffer* buffer = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* decoded = nullptr;
    fz_pixmap* rgb = nullptr;
    int width = 0;
    int height = 0;
    char message[256] = "";
    // Without fz_var, values assigned inside fz_try could be lost after a longjmp, and the drops
    // below would miss objects.
    fz_var(buffer);
    fz_var(image);
    fz_var(decoded);
    fz_var(rgb);
    fz_var(width);
    fz_var(height);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        image = fz_new_image_from_buffer(ctx, buffer);
        width = image->w;
        height = image->h;
        // Multiplied in 64 bits: 60000 x 60000 is 3,600,000,000, more than an int holds. A refused
        // size raises no error; it just leaves rgb null.
        if (width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) <= max_pixels) {
            decoded = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            rgb = fz_convert_pixmap(ctx, decoded, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 1);
        }
    }
    fz_catch(ctx)
    {
        // The last byte stays zero from the initialiser, since strncpy doesn't terminate a text
        // that fills its count.
        std::strncpy(message, fz_caught_message(ctx), sizeof message - 1);
    }
    // Runs after success and failure alike; the drop functions accept null.
    fz_drop_pixmap(ctx, decoded);
    fz_drop_image(ctx, image);
    fz_drop_buffer(ctx, buffer);

    if (!rgb) {
        // MuPDF's message comes first, because the size is still 0 when the header itself couldn't
        // be read.
        if (message[0])
            result.reason = message;
        else if (width <= 0 || height <= 0)
            result.reason = "the JPEG 2000 header gives no valid size";
        else
            result.reason = too_many_pixels_text(width, height, max_pixels);
        if (context.limit_reached())
            result.reason += " (not enough memory for the picture)";
        return result;
    }

    const int w = fz_pixmap_width(ctx, rgb);
    const int h = fz_pixmap_height(ctx, rgb);
    const int n = fz_pixmap_components(ctx, rgb);
    const bool alpha = fz_pixmap_alpha(ctx, rgb) != 0;
    const std::size_t stride = std::size_t(fz_pixmap_stride(ctx, rgb));
    const unsigned char* samples = fz_pixmap_samples(ctx, rgb);
    std::vector<unsigned char> rgba(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = samples + stride * std::size_t(y);
        unsigned char* out = rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x, row += n, out += 4) {
            // n includes the alpha channel, which comes last: index 3 of 4.
            const unsigned a = alpha ? row[n - 1] : 255;
            // Rounded division: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128. The min
            // caps a sample larger than its alpha.
            for (int c = 0; c < 3; ++c) // MuPDF keeps colour premultiplied by alpha
                out[c] =
                    a == 255 ? row[c]
                    : a == 0
                        ? 0
                        : static_cast<unsigned char>(std::min(255u, (row[c] * 255u + a / 2) / a));
            out[3] = static_cast<unsigned char>(a);
        }
    }
    fz_drop_pixmap(ctx, rgb);

    // Copied by libvips, as rgba ends with this function.
    result.image = VipsImageHandle(
        vips_image_new_from_memory_copy(rgba.data(), rgba.size(), w, h, 4, VIPS_FORMAT_UCHAR));
    if (!result.image)
        result.reason = "not enough memory to hand the JPEG 2000 picture to libvips";
    else
        result.image.get()->Type = VIPS_INTERPRETATION_sRGB;
    return result;
}

} // namespace pixelsieve::engine
