#include "engine/image/MetafileRasterizer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <zlib.h>

#include <vips/vips.h>

#include "engine/helper/MetafileFrame.h"
#include "engine/image/DecoderProcess.h"
#include "engine/image/ImageConversion.h"
#include "engine/image/VipsRuntime.h"
#include "platform/AtomicSave.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

constexpr std::uint32_t metafile_dpi = 96;
// vips' svgload marked its pictures as 72 dpi; pictures from the helper keep that.
constexpr double pixels_per_mm = 72.0 / 25.4;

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

// Where draw() takes the file from and puts the picture: memory when empty.
struct DrawFiles {
    std::filesystem::path payload;
    std::filesystem::path picture;
};

DecoderOutcome draw(decoder::Kind kind, const std::string& bytes, const DrawFiles& files)
{
    decoder::Request request;
    request.kind = kind;
    request.dpi = metafile_dpi;
    request.max_side = max_metafile_side;
    request.max_pixels = max_image_pixels;
    request.payload = bytes;
    return run_decoder(request, metafile_time_limit, DecoderFiles{files.payload, files.picture});
}

DecodeResult failure(std::string reason)
{
    DecodeResult result;
    result.recognised = true;
    result.reason = std::move(reason);
    return result;
}

void delete_png(VipsImage*, gpointer png)
{
    delete static_cast<std::string*>(png);
}

// The helper's PNG as an sRGB vips image, marked 72 dpi as vips' svgload marked its pictures.
DecodeResult as_image(VipsImageHandle loaded, const DecoderOutcome& drawn)
{
    if (!loaded) {
        std::string reason = take_vips_errors();
        return failure(reason.empty() ? "the image library could not read the drawn picture"
                                      : reason);
    }
    if (vips_image_get_width(loaded.get()) != drawn.width ||
        vips_image_get_height(loaded.get()) != drawn.height || loaded.get()->Bands != 4)
        return failure("the drawn picture is not the size the decoder helper gave");
    VipsImageHandle image;
    if (vips_copy(loaded.get(), image.out(), "interpretation", VIPS_INTERPRETATION_sRGB, "xres",
                  pixels_per_mm, "yres", pixels_per_mm, nullptr) != 0)
        return failure(take_vips_errors());
    DecodeResult result;
    result.recognised = true;
    result.image = std::move(image);
    return result;
}

// The PNG in memory, owned by the image from here on.
DecodeResult image_from_memory(std::string png, const DecoderOutcome& drawn)
{
    auto* owned = new std::string(std::move(png));
    VipsImage* image = nullptr;
    if (vips_pngload_buffer(owned->data(), owned->size(), &image, "access", VIPS_ACCESS_SEQUENTIAL,
                            nullptr) != 0) {
        delete owned;
        return as_image(VipsImageHandle(), drawn);
    }
    g_signal_connect(image, "postclose", G_CALLBACK(delete_png), owned);
    return as_image(VipsImageHandle(image), drawn);
}

DecodeResult image_from_file(const std::filesystem::path& png, const DecoderOutcome& drawn)
{
    VipsImage* image = nullptr;
    const std::string utf8 = platform::to_utf8(png);
    if (vips_pngload(utf8.c_str(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0)
        return as_image(VipsImageHandle(), drawn);
    return as_image(VipsImageHandle(image), drawn);
}

// libwmf, for the WMFs that the translation can't give a size: the helper tried gd; its svg
// device is the fallback.
DecoderOutcome fall_back_to_svg_device(DecoderOutcome gd, const std::string& bytes,
                                       const DrawFiles& files)
{
    if (!gd.may_fall_back) // a picture of more than one colour, or a failure for good
        return gd;
    // gd loses clipped drawings and white-on-clear logos, and fails on some damaged files
    // that the svg device draws. Its picture goes beside gd's, which stays until it is drawn.
    DrawFiles beside = files;
    if (!files.picture.empty())
        beside.picture += ".svg-device";
    DecoderOutcome svg = draw(decoder::Kind::wmf_svg, bytes, beside);
    std::error_code moved;
    if (svg.ok && !files.picture.empty())
        std::filesystem::rename(beside.picture, files.picture, moved);
    if (!files.picture.empty() && (!svg.ok || moved)) {
        std::error_code ignored;
        std::filesystem::remove(beside.picture, ignored);
    }
    if (svg.ok && !moved)
        return svg;
    if (gd.ok) // one colour, but what gd drew is all there is
        return gd;
    DecoderOutcome failed;
    failed.reason = gd.reason.empty() ? svg.reason : gd.reason;
    return failed;
}

// A short name in `folder` that nothing has; empty when a few tries all find something.
std::filesystem::path unused_name_in(const std::filesystem::path& folder)
{
    std::error_code ignored;
    return platform::unused_temporary_name(folder, ".drawn", ignored);
}

MetafileDrawing draw_kind(const std::string& head, const std::string& bytes, const DrawFiles& files)
{
    MetafileDrawing drawing;
    drawing.recognised = true;
    drawing.picture_file = files.picture;
    if (decoder::is_emf(head))
        drawing.drawn = draw(decoder::Kind::emf, bytes, files);
    else if (decoder::is_wmf(head))
        drawing.drawn =
            fall_back_to_svg_device(draw(decoder::Kind::wmf, bytes, files), bytes, files);
    else if (is_svg(head))
        drawing.drawn = draw(decoder::Kind::svg, bytes, files);
    else
        drawing.recognised = false;
    return drawing;
}

} // namespace

MetafileDrawing::~MetafileDrawing()
{
    remove_file();
}

MetafileDrawing::MetafileDrawing(MetafileDrawing&& other) noexcept
    : recognised(other.recognised), drawn(std::move(other.drawn)),
      picture_file(std::move(other.picture_file))
{
    other.picture_file.clear();
}

MetafileDrawing& MetafileDrawing::operator=(MetafileDrawing&& other) noexcept
{
    if (this != &other) {
        remove_file();
        recognised = other.recognised;
        drawn = std::move(other.drawn);
        picture_file = std::move(other.picture_file);
        other.picture_file.clear();
    }
    return *this;
}

void MetafileDrawing::remove_file()
{
    if (picture_file.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(picture_file, ignored);
    picture_file.clear();
}

bool looks_like_metafile(const std::string& head)
{
    return decoder::is_emf(head) || decoder::is_wmf(head) || is_svg(head);
}

MetafileDrawing draw_metafile(const std::filesystem::path& path, const std::string& head,
                              const std::filesystem::path& folder)
{
    const std::filesystem::path picture = unused_name_in(folder);
    if (picture.empty()) {
        MetafileDrawing drawing;
        drawing.recognised = looks_like_metafile(head);
        drawing.drawn.reason = "cannot find a free name for a temporary file in the folder";
        return drawing;
    }
    return draw_kind(head, std::string(), DrawFiles{path, picture});
}

MetafileDrawing draw_metafile(const std::string& bytes)
{
    return draw_kind(bytes, bytes, DrawFiles{});
}

DecodeResult metafile_image(const MetafileDrawing& drawing)
{
    if (!drawing.recognised)
        return {};
    if (!drawing.drawn.ok)
        return failure(drawing.drawn.reason);
    if (!drawing.picture_file.empty())
        return image_from_file(drawing.picture_file, drawing.drawn);
    return image_from_memory(drawing.drawn.png, drawing.drawn);
}

DecodeResult rasterize_metafile(const std::string& bytes)
{
    MetafileDrawing drawing = draw_metafile(bytes);
    if (!drawing.recognised)
        return {};
    if (!drawing.drawn.ok)
        return failure(drawing.drawn.reason);
    return image_from_memory(std::move(drawing.drawn.png), drawing.drawn);
}

} // namespace pixelsieve::engine
