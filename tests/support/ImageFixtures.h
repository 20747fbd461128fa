#pragma once
// Small image files made in memory for tests, and reading pictures back for assertions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pixelsieve::test {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An 8-bit RGBA PNG of width x height filled with `colour`.
std::string png_bytes(int width, int height, Rgba colour = {255, 0, 0, 255});
// A baseline sRGB JPEG of width x height filled with `colour` (alpha ignored).
std::string jpeg_bytes(int width, int height, Rgba colour = {255, 0, 0, 255}, int quality = 90);
// An 8-bit grey PNG without alpha.
std::string grey_png_bytes(int width, int height, std::uint8_t level);
// A 16-bit RGB PNG without alpha.
std::string png16_bytes(int width, int height, std::uint16_t r, std::uint16_t g, std::uint16_t b);
// A palette PNG whose left half is the palette's fully transparent entry, right half `colour`.
std::string palette_png_bytes(int width, int height, Rgba colour);
// An Adobe-style CMYK JPEG (0 = no ink), with vips' CMYK ICC profile embedded on request.
std::string cmyk_jpeg_bytes(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y,
                            std::uint8_t k, bool embed_profile);
// An animated GIF with one frame of width x height per colour.
std::string gif_bytes(int width, int height, const std::vector<Rgba>& frames);
// A JPEG 2000 (JP2) file, RGB, lossless; "" where vips can't write JPEG 2000.
std::string jp2_bytes(int width, int height, Rgba colour);
// Whether this vips writes JPEG 2000 (the prebuilt Windows libvips has no openjpeg).
bool jp2_fixtures_available();
// A TIFF with one page of width x height per colour.
std::string tiff_bytes(int width, int height, const std::vector<Rgba>& pages);
// Formats decoded through Qt: a 32-bit BMP, a one-image ICO and an uncompressed 32-bit
// TGA 2.0 (Qt reads no TGA without the 2.0 footer).
std::string bmp_bytes(int width, int height, Rgba colour);
std::string ico_bytes(int width, int height, Rgba colour);
std::string tga_bytes(int width, int height, Rgba colour);
// A PNG of a few dozen bytes whose header claims width x height (its pixel data is junk).
std::string png_claiming_size(std::uint32_t width, std::uint32_t height);
// A small baseline JPEG whose frame header claims width x height.
std::string jpeg_claiming_size(std::uint16_t width, std::uint16_t height);

// A picture read back from a file.
struct DecodedImage {
    int width = 0;
    int height = 0;
    int bands = 0;
    int bits = 0;                     // per sample
    std::string loader;               // vips loader class, e.g. "VipsForeignLoadPngBuffer"
    std::vector<std::uint8_t> pixels; // 8-bit samples, row by row (empty unless bits == 8)

    Rgba at(int x, int y) const; // a = 255 when there is no alpha band
};

// Decodes the file with vips; nothing when vips can't.
std::optional<DecodedImage> decode_image(const std::filesystem::path& path);

} // namespace pixelsieve::test
