/*
 * Encodes small pictures entirely in memory and decodes files back into plain samples. The vips
 * fixtures build a raw image with image_from, hand it to a saver and pass the outcome through
 * take_buffer, which frees the saver's memory and turns a failed save into an empty string. The
 * palette PNG, BMP and ICO go through Qt instead, while the TGA and the PNG with a claimed size
 * are put together byte by byte. vips must be started before it is used, which image_from,
 * jp2_fixtures_available and decode_image each see to.
 */
#include "tests/support/ImageFixtures.h"

#include <cstring>

// glib names a member "signals", which Qt defines as a macro: vips comes first.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <QBuffer>
#include <QImage>

#include "engine/image/VipsImageHandle.h"
#include "engine/image/VipsRuntime.h"
#include "tests/support/FileBytes.h"

namespace pixelsieve::test {

using engine::VipsImageHandle;

namespace {

// `samples` holds width * height * bands samples in host byte order, with no padding between rows.
// vips copies them, so the vector may go away once this returns. The handle is empty when vips
// refuses the arguments.
VipsImageHandle image_from(const std::vector<std::uint8_t>& samples, int width, int height,
                           int bands, VipsBandFormat format, VipsInterpretation interpretation)
{
    engine::start_vips();
    VipsImageHandle image(vips_image_new_from_memory_copy(samples.data(), samples.size(), width,
                                                          height, bands, format));
    // The memory call takes no interpretation, so it is set by hand; savers consult it, for
    // instance to tell CMYK from RGB with alpha, both of which have four bands.
    if (image)
        image.get()->Type = interpretation;
    return image;
}

// The length of `pixel` is the band count: {level} makes a one-band picture, {r, g, b, a} a
// four-band one.
VipsImageHandle filled(int width, int height, const std::vector<std::uint8_t>& pixel,
                       VipsInterpretation interpretation)
{
    std::vector<std::uint8_t> samples;
    // Widening `width` first makes the whole product a size_t; a 100 x 50 RGB picture reserves
    // 15000 bytes.
    samples.reserve(std::size_t(width) * height * pixel.size());
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    return image_from(samples, width, height, int(pixel.size()), VIPS_FORMAT_UCHAR, interpretation);
}

// Takes a vips save buffer and frees it.
std::string take_buffer(int status, void* data, size_t length)
{
    std::string bytes;
    // A failed save leaves `bytes` empty, which is the only sign of failure the caller gets.
    if (status == 0 && data)
        bytes.assign(static_cast<const char*>(data), length);
    // g_free accepts null, so the failure path needs no branch. vips appends its messages to one
    // shared error buffer, and clearing it keeps this failure out of later messages.
    g_free(data);
    vips_error_clear();
    return bytes;
}

std::string qt_bytes(const QImage& image, const char* format)
{
    // The buffer writes through its pointer to `bytes`, so `bytes` is declared first and outlives
    // it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return {};
    return bytes.toStdString();
}

QImage qt_filled(int width, int height, Rgba colour)
{
    // ARGB32 is not premultiplied, so the colour channels keep their exact values at partial
    // alpha.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(colour.r, colour.g, colour.b, colour.a));
    return image;
}

// Low byte first, as TGA stores its numbers: 300 (0x012c) becomes 2c 01.
void put_le16(std::string& out, unsigned value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

// High byte first, as PNG stores its numbers: 300 becomes 00 00 01 2c.
void put_be32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

// The CRC-32 of PNG chunks, computed bit by bit without a table. The four bytes "IEND" alone give
// 0xae426082, the value that closes PNG files.
std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // When the lowest bit is 1, 0 - 1 wraps to all ones and the whole polynomial is mixed in;
        // when it is 0 the mask is 0 and only the shift remains.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_chunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum below covers the type and the data. An
    // empty chunk therefore still takes 12 bytes.
    put_be32(out, std::uint32_t(data.size()));
    const std::string typed = type + data;
    out += typed;
    put_be32(out, crc32(typed));
}

} // namespace

std::string png_bytes(int width, int height, Rgba colour)
{
    auto image =
        filled(width, height, {colour.r, colour.g, colour.b, colour.a}, VIPS_INTERPRETATION_sRGB);
    void* data = nullptr;
    size_t length = 0;
    // Savers take name and value pairs after the fixed arguments, and the nullptr ends that list.
    const int status = vips_pngsave_buffer(image.get(), &data, &length, nullptr);
    return take_buffer(status, data, length);
}

std::string jpeg_bytes(int width, int height, Rgba colour, int quality)
{
    auto image = filled(width, height, {colour.r, colour.g, colour.b}, VIPS_INTERPRETATION_sRGB);
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_jpegsave_buffer(image.get(), &data, &length, "Q", quality, nullptr);
    return take_buffer(status, data, length);
}

bool jp2_fixtures_available()
{
    // Operation types are registered when vips starts, so a lookup before that would find nothing.
    engine::start_vips();
    return vips_type_find("VipsOperation", "jp2ksave_buffer") != 0;
}

std::string jp2_bytes(int width, int height, Rgba colour)
{
    auto image = filled(width, height, {colour.r, colour.g, colour.b}, VIPS_INTERPRETATION_sRGB);
    void* data = nullptr;
    size_t length = 0;
    // Lossless coding keeps the samples exact, so a test can compare colours without a tolerance.
    const int status = vips_jp2ksave_buffer(image.get(), &data, &length, "lossless", TRUE, nullptr);
    return take_buffer(status, data, length);
}

std::string grey_png_bytes(int width, int height, std::uint8_t level)
{
    auto image = filled(width, height, {level}, VIPS_INTERPRETATION_B_W);
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_pngsave_buffer(image.get(), &data, &length, nullptr);
    return take_buffer(status, data, length);
}

std::string png16_bytes(int width, int height, std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < width * height; ++i)
        for (std::uint16_t value : {r, g, b}) {
            // vips holds 16-bit samples in host byte order and the PNG saver converts them, so the
            // bytes are copied as they lie in memory.
            std::uint8_t raw[2];
            std::memcpy(raw, &value, 2);
            samples.insert(samples.end(), raw, raw + 2);
        }
    auto image =
        image_from(samples, width, height, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16);
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_pngsave_buffer(image.get(), &data, &length, nullptr);
    return take_buffer(status, data, length);
}

std::string palette_png_bytes(int width, int height, Rgba colour)
{
    QImage image(width, height, QImage::Format_Indexed8);
    // Entry 0 is transparent and entry 1 is the colour made opaque, whatever its own alpha. The
    // table has to be there before setPixel, which takes an index into it for this format.
    image.setColorTable({qRgba(0, 0, 0, 0), qRgba(colour.r, colour.g, colour.b, 255)});
    // The division rounds down, so a width of 5 gives 2 transparent columns and 3 coloured ones.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? 0 : 1);
    return qt_bytes(image, "PNG");
}

std::string cmyk_jpeg_bytes(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y,
                            std::uint8_t k, bool embed_profile)
{
    auto image = filled(width, height, {c, m, y, k}, VIPS_INTERPRETATION_CMYK);
    if (embed_profile) {
        VipsBlob* profile = nullptr;
        // If vips can't load its profile, the JPEG is still written, just without one.
        if (vips_profile_load("cmyk", &profile, nullptr) == 0 && profile) {
            size_t length = 0;
            const void* data = vips_blob_get(profile, &length);
            // The image gets its own copy of the profile, so the reference from vips_profile_load
            // can be dropped right after. The JPEG saver embeds whatever is stored under this
            // name.
            vips_image_set_blob_copy(image.get(), VIPS_META_ICC_NAME, data, length);
            vips_area_unref(VIPS_AREA(profile));
        }
    }
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_jpegsave_buffer(image.get(), &data, &length, "Q", 95, nullptr);
    return take_buffer(status, data, length);
}

namespace {

// vips keeps several pages as one tall image, stacked from top to bottom, and the page height
// tells the savers where to cut. Three colours at 10 x 4 give a 10 x 12 image with a page height
// of 4.
VipsImageHandle pages_image(int width, int height, const std::vector<Rgba>& pages)
{
    std::vector<std::uint8_t> samples;
    for (const Rgba& colour : pages)
        for (int i = 0; i < width * height; ++i)
            samples.insert(samples.end(), {colour.r, colour.g, colour.b, colour.a});
    auto image = image_from(samples, width, height * int(pages.size()), 4, VIPS_FORMAT_UCHAR,
                            VIPS_INTERPRETATION_sRGB);
    vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, height);
    return image;
}

} // namespace

std::string gif_bytes(int width, int height, const std::vector<Rgba>& frames)
{
    auto image = pages_image(width, height, frames);
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_gifsave_buffer(image.get(), &data, &length, nullptr);
    return take_buffer(status, data, length);
}

std::string tiff_bytes(int width, int height, const std::vector<Rgba>& pages)
{
    auto image = pages_image(width, height, pages);
    void* data = nullptr;
    size_t length = 0;
    // The page height set by pages_image makes the saver write one TIFF directory per page.
    const int status = vips_tiffsave_buffer(image.get(), &data, &length, nullptr);
    return take_buffer(status, data, length);
}

std::string bmp_bytes(int width, int height, Rgba colour)
{
    return qt_bytes(qt_filled(width, height, colour), "BMP");
}

std::string ico_bytes(int width, int height, Rgba colour)
{
    return qt_bytes(qt_filled(width, height, colour), "ICO");
}

// Writes an 18-byte header, four bytes per pixel and a 26-byte footer, so a 2 x 2 picture takes 60
// bytes. With a single colour the row order makes no visible difference.
std::string tga_bytes(int width, int height, Rgba colour)
{
    std::string out;
    out += '\0';         // no image id
    out += '\0';         // no colour map
    out += '\x02';       // uncompressed true colour
    out.append(5, '\0'); // colour map spec
    put_le16(out, 0);    // x origin
    put_le16(out, 0);    // y origin
    put_le16(out, unsigned(width));
    put_le16(out, unsigned(height));
    out += '\x20'; // 32 bits per pixel
    out += '\x08'; // 8 alpha bits, rows from the bottom
    for (int i = 0; i < width * height; ++i) {
        out += char(colour.b);
        out += char(colour.g);
        out += char(colour.r);
        out += char(colour.a);
    }
    out.append(8, '\0'); // no extension or developer area
    // The signature is 17 characters and a closing zero byte; the explicit length keeps that zero.
    out.append("TRUEVISION-XFILE.\0", 18);
    return out;
}

std::string jpeg_claiming_size(std::uint16_t width, std::uint16_t height)
{
    // The real picture is 16 x 8, and only the size fields of its header are overwritten, so the
    // file stays small whatever it claims.
    std::string jpeg = jpeg_bytes(16, 8, {1, 2, 3});
    const auto frame = jpeg.find("\xFF\xC0");
    // EXPECT_NE records the failure but lets the function go on, so the return below is needed to
    // keep npos from being used as an offset.
    EXPECT_NE(frame, std::string::npos);
    if (frame == std::string::npos)
        return jpeg;
    // After the two marker bytes come a two-byte segment length and one byte of precision, so the
    // height starts at offset 5 and the width at 7, both high byte first.
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xff);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

std::string png_claiming_size(std::uint32_t width, std::uint32_t height)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header += "\x08\x06";           // 8 bits, RGBA
    header += std::string(3, '\0'); // deflate, standard filters, no interlace
    put_chunk(out, "IHDR", header);
    // A complete zlib stream that inflates to no bytes at all. The explicit length is needed
    // because the literal contains zeros.
    put_chunk(out, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    put_chunk(out, "IEND", {});
    return out;
}

Rgba DecodedImage::at(int x, int y) const
{
    // For example, (1, 2) in an RGB picture 4 wide starts at (2 * 4 + 1) * 3 = 27.
    const std::size_t index = (std::size_t(y) * width + x) * bands;
    // Without 8-bit samples, or past the end of the buffer, the answer is a default Rgba, which is
    // opaque black.
    if (bits != 8 || index + bands > pixels.size())
        return {};
    const std::uint8_t* p = pixels.data() + index;
    switch (bands) {
    case 1:
        return {p[0], p[0], p[0], 255};
    case 2:
        return {p[0], p[0], p[0], p[1]};
    case 3:
        return {p[0], p[1], p[2], 255};
    // Four bands are returned as stored, so a CMYK picture has its inks in r, g, b and a.
    default:
        return {p[0], p[1], p[2], p[3]};
    }
}

std::optional<DecodedImage> decode_image(const std::filesystem::path& path)
{
    // A result that tests true means that vips did not start.
    if (engine::start_vips())
        return std::nullopt;
    // An unreadable file and an empty one both give "", and both end as nothing.
    const std::string bytes = read_bytes(path);
    if (bytes.empty())
        return std::nullopt;
    // The loader is chosen by the content, not by the file name. vips reads from `bytes` without
    // copying it, so `bytes` must outlive the image.
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    VipsImageHandle image(
        loader ? vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr) : nullptr);
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    DecodedImage decoded;
    decoded.loader = loader;
    decoded.width = vips_image_get_width(image.get());
    decoded.height = vips_image_get_height(image.get());
    decoded.bands = vips_image_get_bands(image.get());
    const VipsBandFormat format = vips_image_get_format(image.get());
    // Other sample formats report 0 bits. They and 16-bit pictures return their sizes and loader
    // but no pixels.
    decoded.bits = format == VIPS_FORMAT_UCHAR ? 8 : format == VIPS_FORMAT_USHORT ? 16 : 0;
    if (decoded.bits == 8) {
        size_t size = 0;
        // Loading read little more than the header; the pixels are decoded here, so a file with
        // damaged data can still fail at this point.
        void* memory = vips_image_write_to_memory(image.get(), &size);
        if (!memory) {
            vips_error_clear();
            return std::nullopt;
        }
        const auto* begin = static_cast<const std::uint8_t*>(memory);
        decoded.pixels.assign(begin, begin + size);
        g_free(memory);
    }
    return decoded;
}

} // namespace pixelsieve::test
