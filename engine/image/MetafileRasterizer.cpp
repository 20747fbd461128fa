#include "engine/image/MetafileRasterizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <zlib.h>

#include <vips/vips.h>

#include "engine/image/DecoderProcess.h"
#include "engine/image/ImageConversion.h"
#include "engine/image/VipsRuntime.h"
#include "engine/image/WmfToEmf.h"

namespace pixelsieve::engine {

namespace {

constexpr std::uint32_t metafile_dpi = 96;
// vips' svgload marked its pictures as 72 dpi; pictures from the helper keep that.
constexpr double pixels_per_mm = 72.0 / 25.4;

std::uint32_t read_u32(const std::string& bytes, std::size_t at)
{
    return std::uint32_t(decoder::read_le(bytes, at, 4));
}

std::uint16_t read_u16(const std::string& bytes, std::size_t at)
{
    return std::uint16_t(decoder::read_le(bytes, at, 2));
}

bool is_emf(const std::string& bytes)
{
    // EMR_HEADER first, with the " EMF" signature.
    return bytes.size() >= 88 && read_u32(bytes, 0) == 1 && read_u32(bytes, 40) == 0x464D4520;
}

bool is_wmf(const std::string& bytes)
{
    if (bytes.size() >= 22 && read_u32(bytes, 0) == 0x9AC6CDD7) // placeable header
        return true;
    // Bare METAHEADER: in memory or on disk, 9 words long, Windows 3.0 or later.
    return bytes.size() >= 18 && (read_u16(bytes, 0) == 1 || read_u16(bytes, 0) == 2) &&
           read_u16(bytes, 2) == 9 &&
           (read_u16(bytes, 4) == 0x0300 || read_u16(bytes, 4) == 0x0100);
}

// vips' svgload took a file for SVG when its first 24 bytes are plain text and "<svg" comes
// within its first 1000; the same files go to the helper now. A UTF-8 byte order mark may lead.
constexpr std::size_t svg_head_size = 1000;

bool is_svg_text(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (text.size() < 24)
        return false;
    for (std::size_t i = 0; i < 24; ++i)
        if (static_cast<unsigned char>(text[i]) < 9 || static_cast<unsigned char>(text[i]) > 0x7F)
            return false;
    const std::string_view head = text.substr(0, svg_head_size);
    for (std::size_t i = 0; i + 4 <= head.size(); ++i)
        if (head[i] == '<' && (head[i + 1] | 0x20) == 's' && (head[i + 2] | 0x20) == 'v' &&
            (head[i + 3] | 0x20) == 'g')
            return true;
    return false;
}

// gzip-compressed SVG (.svgz): its start inflated.
bool is_svgz(const std::string& bytes)
{
    if (bytes.size() < 18 || bytes[0] != '\x1f' || bytes[1] != '\x8b')
        return false;
    z_stream zlib{};
    if (inflateInit2(&zlib, 15 + 32) != Z_OK)
        return false;
    std::string head(svg_head_size, '\0');
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zlib.avail_in = uInt(std::min<std::size_t>(bytes.size(), 1 << 20));
    zlib.next_out = reinterpret_cast<Bytef*>(head.data());
    zlib.avail_out = uInt(head.size());
    const int inflated = inflate(&zlib, Z_SYNC_FLUSH);
    head.resize(head.size() - zlib.avail_out);
    inflateEnd(&zlib);
    return (inflated == Z_OK || inflated == Z_STREAM_END) && is_svg_text(head);
}

bool is_svg(const std::string& bytes)
{
    return is_svg_text(bytes) || is_svgz(bytes);
}

DecoderOutcome draw(decoder::Kind kind, const std::string& bytes)
{
    decoder::Request request;
    request.kind = kind;
    request.dpi = metafile_dpi;
    request.max_side = max_metafile_side;
    request.max_extent = std::uint32_t(max_metafile_extent);
    request.max_pixels = max_image_pixels;
    request.payload = bytes;
    return run_decoder(request, metafile_time_limit);
}

void free_pixels(VipsImage*, gpointer pixels)
{
    std::free(pixels);
}

DecodeResult failure(std::string reason)
{
    DecodeResult result;
    result.recognised = true;
    result.reason = std::move(reason);
    return result;
}

// The helper's answer as a vips image that owns its pixels.
DecodeResult as_image(DecoderOutcome& outcome)
{
    if (!outcome.ok)
        return failure(outcome.reason);
    const std::size_t size = std::size_t(outcome.width) * std::size_t(outcome.height) * 4;
    VipsImageHandle image(vips_image_new_from_memory(outcome.rgba.get(), size, outcome.width,
                                                     outcome.height, 4, VIPS_FORMAT_UCHAR));
    if (!image) {
        std::string reason = take_vips_errors();
        return failure(reason.empty() ? "the image library could not take the drawn picture"
                                      : reason);
    }
    g_signal_connect(image.get(), "postclose", G_CALLBACK(free_pixels), outcome.rgba.release());
    image.get()->Type = VIPS_INTERPRETATION_sRGB;
    image.get()->Xres = pixels_per_mm;
    image.get()->Yres = pixels_per_mm;
    DecodeResult result;
    result.recognised = true;
    result.image = std::move(image);
    return result;
}

// libwmf, for the WMFs that the translation can't give a size.
DecoderOutcome draw_wmf_with_libwmf(const std::string& bytes)
{
    DecoderOutcome gd = draw(decoder::Kind::wmf, bytes);
    if (!gd.may_fall_back) // a picture of more than one colour, or a failure for good
        return gd;
    // gd loses clipped drawings and white-on-clear logos, and fails on some damaged files
    // that the svg device draws.
    DecoderOutcome svg = draw(decoder::Kind::wmf_svg, bytes);
    if (svg.ok)
        return svg;
    if (gd.ok) // one colour, but what gd drew is all there is
        return gd;
    DecoderOutcome failed;
    failed.reason = gd.reason.empty() ? svg.reason : gd.reason;
    return failed;
}

// WMF records translated into EMF records, as Windows plays them, and drawn through the EMF
// path: libwmf reads text in the wrong code page, squashes bare WMFs and drops text colours.
// The translation is our own bounded code and runs here; the drawing runs in the helper.
DecoderOutcome draw_wmf(const std::string& bytes)
{
    const WmfToEmfResult translated = wmf_to_emf(bytes);
    if (translated.emf.empty())
        return draw_wmf_with_libwmf(bytes);
    return draw(decoder::Kind::emf, translated.emf);
}

} // namespace

bool looks_like_metafile(const std::string& bytes)
{
    return is_emf(bytes) || is_wmf(bytes) || is_svg(bytes);
}

MetafileDrawing draw_metafile(const std::string& bytes)
{
    MetafileDrawing drawing;
    drawing.recognised = true;
    if (is_emf(bytes))
        drawing.drawn = draw(decoder::Kind::emf, bytes);
    else if (is_wmf(bytes))
        drawing.drawn = draw_wmf(bytes);
    else if (is_svg(bytes))
        drawing.drawn = draw(decoder::Kind::svg, bytes);
    else
        drawing.recognised = false;
    return drawing;
}

DecodeResult metafile_image(MetafileDrawing& drawing)
{
    if (!drawing.recognised)
        return {};
    drawing.recognised = false; // its pixels move into the image
    return as_image(drawing.drawn);
}

DecodeResult rasterize_metafile(const std::string& bytes)
{
    MetafileDrawing drawing = draw_metafile(bytes);
    return metafile_image(drawing);
}

} // namespace pixelsieve::engine
