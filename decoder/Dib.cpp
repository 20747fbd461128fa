/*
 * Reads a bitmap in three stages that callers can use separately. parse_dib() splits the bytes
 * into header with colour table and pixel bits, and checks that the first part fits; decode_dib()
 * checks the pixel bits against the size and expands them to top-down BGRA; png_dib() wraps such
 * an image as a PNG behind a new bitmap header. A Dib only views the caller's bytes, so these must
 * stay alive until decoding is done, while a Bgra owns its pixels.
 */
#include "decoder/Dib.h"

#include <cstdlib>

#include "decoder/PicturePng.h"
#include "decoder/WmfParams.h"
#include "platform/ByteOrder.h"

namespace pixelsieve::decoder {

namespace {

// A DIB decoded here to bake a raster operation into alpha; larger ones pass through as they are.
constexpr std::int64_t max_decoded_pixels = 4 * 1024 * 1024;

// The number of zero bits below the mask's lowest set bit: 0x03E0 gives 5. The test for a zero
// mask also ends the loop, which would otherwise never find a set bit.
int mask_shift(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Stretches a channel of any width up to eight bits to 0..255. With mask 0x7C00 the largest part
// is 31, so a part of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
unsigned char masked(std::uint32_t value, std::uint32_t mask)
{
    if (!mask)
        return 0;
    const std::uint32_t part = (value & mask) >> mask_shift(mask);
    const std::uint32_t top = mask >> mask_shift(mask);
    return static_cast<unsigned char>(top ? part * 255 / top : 0);
}

// The image as RGBA rows for the PNG writer.
Picture as_picture(const Bgra& image)
{
    Picture picture;
    picture.width = std::uint32_t(image.width);
    picture.height = std::uint32_t(image.height);
    picture.rgba.resize(image.pixels.size());
    // Blue and red trade places; green and alpha stay where they are.
    for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4) {
        picture.rgba[i] = image.pixels[i + 2];
        picture.rgba[i + 1] = image.pixels[i + 1];
        picture.rgba[i + 2] = image.pixels[i];
        picture.rgba[i + 3] = image.pixels[i + 3];
    }
    return picture;
}

} // namespace

std::optional<Dib> parse_dib(std::string_view bytes, std::uint16_t colour_usage)
{
    // The shortest header accepted is 12 bytes, so its fields can be read once this holds.
    if (bytes.size() < 12)
        return std::nullopt;
    Dib dib;
    dib.header_size = le_u32(bytes, 0);
    // The old core header has 16-bit sizes, three-byte colours and no fields for compression or a
    // colour count, which keep their zero defaults.
    if (dib.header_size == 12) {
        dib.width = le_u16(bytes, 4);
        dib.height = le_i16(bytes, 6);
        dib.bit_count = le_u16(bytes, 10);
        dib.colour_size = 3;
    } else if (dib.header_size >= 40 && dib.header_size <= bytes.size()) {
        dib.width = std::int32_t(le_u32(bytes, 4));
        dib.height = std::int32_t(le_u32(bytes, 8));
        dib.bit_count = le_u16(bytes, 14);
        dib.compression = le_u32(bytes, 16);
        dib.colours = le_u32(bytes, 32);
    } else {
        return std::nullopt;
    }
    // INT32_MIN is refused because its positive counterpart does not fit the 32-bit height of the
    // decoded image.
    if (dib.width <= 0 || dib.height == 0 || dib.height == INT32_MIN)
        return std::nullopt;
    // A count of zero, or one larger than the depth can address, stands for the full table: 16
    // colours at 4 bits.
    if (dib.bit_count <= 8 && (dib.colours == 0 || dib.colours > (1u << dib.bit_count)))
        dib.colours = std::size_t(1) << dib.bit_count;
    if (dib.bit_count > 8 && dib.header_size == 12)
        dib.colours = 0;
    if (colour_usage == 1) // DIB_PAL_COLORS: 16-bit palette indices
        dib.colour_size = 2;
    // This is also where the pixels start: a 40-byte header with 256 four-byte colours puts them
    // at 40 + 1024 = 1064.
    std::size_t info_size = dib.header_size + dib.colours * dib.colour_size;
    if (dib.header_size == 40 && (dib.compression == 3 || dib.compression == 6))
        info_size += dib.compression == 3 ? 12 : 16; // BI_BITFIELDS masks
    // Covers only the header and colour table; whether the pixel rows are complete is left to
    // decode_dib().
    if (info_size > bytes.size())
        return std::nullopt;
    dib.info = bytes.substr(0, info_size);
    dib.bits = bytes.substr(info_size);
    return dib;
}

std::optional<Bgra> decode_dib(const Dib& dib, const std::vector<std::uint32_t>& palette)
{
    if (dib.compression != 0 && dib.compression != 3)
        return std::nullopt;
    // Widened to 64 bits first, so that neither the absolute value nor the pixel count below can
    // overflow.
    const std::int64_t height = std::abs(std::int64_t(dib.height));
    if (std::int64_t(dib.width) * height > max_decoded_pixels)
        return std::nullopt;
    const std::uint16_t bpp = dib.bit_count;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::nullopt;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 128,
    // so 16 bytes.
    const std::size_t stride = ((std::size_t(dib.width) * bpp + 31) / 32) * 4;
    if (stride * std::size_t(height) > dib.bits.size())
        return std::nullopt;
    std::vector<std::uint32_t> colours(dib.colours, 0);
    for (std::size_t i = 0; i < dib.colours; ++i) {
        // Stays inside dib.info, since parse_dib() counted the whole table into it. Entries are
        // turned into 0x00bbggrr, and a palette index out of range gives black.
        const std::size_t at = dib.header_size + i * dib.colour_size;
        if (dib.colour_size == 2) {
            const std::uint16_t index = le_u16(dib.info, at);
            colours[i] = index < palette.size() ? palette[index] : 0;
        } else {
            // RGBQUAD / RGBTRIPLE: blue, green, red
            colours[i] = std::uint32_t(static_cast<unsigned char>(dib.info[at + 2])) |
                         (std::uint32_t(static_cast<unsigned char>(dib.info[at + 1])) << 8) |
                         (std::uint32_t(static_cast<unsigned char>(dib.info[at])) << 16);
        }
    }
    // The layouts used when the DIB brings no masks: five bits a channel at 16 bits, eight at 32.
    // The 24-bit branch takes its bytes directly.
    std::uint32_t red_mask = bpp == 16 ? 0x7C00 : 0xFF0000;
    std::uint32_t green_mask = bpp == 16 ? 0x03E0 : 0x00FF00;
    std::uint32_t blue_mask = bpp == 16 ? 0x001F : 0x0000FF;
    if (dib.compression == 3) {
        if (dib.header_size + 12 > dib.info.size())
            return std::nullopt;
        red_mask = le_u32(dib.info, dib.header_size);
        green_mask = le_u32(dib.info, dib.header_size + 4);
        blue_mask = le_u32(dib.info, dib.header_size + 8);
    }
    Bgra image;
    image.width = dib.width;
    image.height = std::int32_t(height);
    image.pixels.resize(std::size_t(dib.width) * std::size_t(height) * 4);
    for (std::int64_t row = 0; row < height; ++row) {
        // A positive height means the bottom row is stored first: with 3 rows, output row 0 comes
        // from stored row 2.
        const std::int64_t source_row = dib.height > 0 ? height - 1 - row : row;
        const auto* line =
            reinterpret_cast<const unsigned char*>(dib.bits.data()) + source_row * stride;
        unsigned char* out = image.pixels.data() + std::size_t(row) * std::size_t(dib.width) * 4;
        for (std::int32_t x = 0; x < dib.width; ++x, out += 4) {
            std::uint32_t rgb = 0; // 0x00bbggrr
            if (bpp <= 8) {
                const std::size_t bit = std::size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is shifted by 4
                // and pixel 1 by 0, both from byte 0.
                const unsigned value = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                rgb = value < colours.size() ? colours[value] : 0;
            } else if (bpp == 16 || bpp == 32) {
                const unsigned char* p = line + std::size_t(x) * (bpp / 8);
                const std::uint32_t value = bpp == 16 ? platform::le16(p) : platform::le32(p);
                rgb = std::uint32_t(masked(value, red_mask)) |
                      (std::uint32_t(masked(value, green_mask)) << 8) |
                      (std::uint32_t(masked(value, blue_mask)) << 16);
            } else {
                const unsigned char* p = line + std::size_t(x) * 3;
                rgb =
                    std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
            }
            out[0] = static_cast<unsigned char>(rgb >> 16);
            out[1] = static_cast<unsigned char>(rgb >> 8);
            out[2] = static_cast<unsigned char>(rgb);
            // Decoded pixels are opaque, whatever the DIB holds.
            out[3] = 255;
        }
    }
    return image;
}

std::optional<std::pair<std::string, std::string>> png_dib(const Bgra& image)
{
    // Encoded first, because the header below needs the PNG's length.
    std::optional<std::string> png = picture_png(as_picture(image), bitmap_png_style);
    if (!png)
        return std::nullopt;
    std::string info;
    auto put = [&info](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info += char((value >> (8 * i)) & 0xFF);
    };
    put(40, 4);
    put(std::uint32_t(image.width), 4);
    put(std::uint32_t(-image.height), 4); // top-down, as the PNG's rows run
    put(1, 2);
    // The bit count is 0 for BI_PNG, as the PNG carries its own depth.
    put(0, 2);
    put(5, 4); // BI_PNG
    put(std::uint32_t(png->size()), 4);
    put(3780, 4); // 96 dpi
    put(3780, 4);
    put(0, 4);
    put(0, 4);
    return std::pair{std::move(info), std::move(*png)};
}

} // namespace pixelsieve::decoder
