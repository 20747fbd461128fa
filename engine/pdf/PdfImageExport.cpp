#include "engine/pdf/PdfImageExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/pdf/PdfImagePng.h"
#include "platform/ByteOrder.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A format without a case of its own gives "n/a", which then serves as the extension. The strings
// are literals, so the pointer stays valid after the MuPDF calls.
const char* extension_of(int format)
{
    switch (format) {
    case FZ_IMAGE_BMP:
        return "bmp";
    case FZ_IMAGE_GIF:
        return "gif";
    case FZ_IMAGE_JBIG2:
        return "jb2";
    case FZ_IMAGE_JPEG:
        return "jpeg";
    case FZ_IMAGE_JPX:
        return "jpx";
    case FZ_IMAGE_JXR:
        return "jxr";
    case FZ_IMAGE_PNG:
        return "png";
    case FZ_IMAGE_PNM:
        return "pnm";
    case FZ_IMAGE_TIFF:
        return "tiff";
    default:
        return "n/a";
    }
}

// The format of a stream that already is an image file, else FZ_IMAGE_UNKNOWN.
int recognise(fz_context* ctx, fz_buffer* buffer)
{
    // The recogniser reads 8 bytes whatever the stream's length.
    unsigned char head[8] = {};
    unsigned char* data = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, buffer, &data);
    if (len > 0)
        std::memcpy(head, data, std::min<std::size_t>(len, sizeof head));
    return fz_recognize_image_format(ctx, head);
}

// Colour components of a PDF colour space as MuPDF decodes it; `unknown` when unknown.
int components_of(fz_context* ctx, pdf_obj* colorspace, int unknown = 4, int depth = 0)
{
    pdf_obj* family =
        pdf_is_array(ctx, colorspace) ? pdf_array_get(ctx, colorspace, 0) : colorspace;
    const auto is = [&](pdf_obj* name) { return pdf_name_eq(ctx, family, name); };
    if (is(PDF_NAME(DeviceGray)) || is(PDF_NAME(CalGray)) || is(PDF_NAME(G)) ||
        is(PDF_NAME(Separation)))
        return 1;
    if (is(PDF_NAME(DeviceRGB)) || is(PDF_NAME(CalRGB)) || is(PDF_NAME(RGB)) || is(PDF_NAME(Lab)))
        return 3;
    if (is(PDF_NAME(ICCBased))) {
        const int n = pdf_dict_get_int(ctx, pdf_array_get(ctx, colorspace, 1), PDF_NAME(N));
        return n > 0 && n <= FZ_MAX_COLORS ? n : unknown;
    }
    if (is(PDF_NAME(DeviceN))) {
        const int n = pdf_array_len(ctx, pdf_array_get(ctx, colorspace, 1));
        return n > 0 && n <= FZ_MAX_COLORS ? n : unknown;
    }
    if ((is(PDF_NAME(Indexed)) || is(PDF_NAME(I))) && depth < 2)
        return components_of(ctx, pdf_array_get(ctx, colorspace, 1), unknown, depth + 1);
    if (is(PDF_NAME(DeviceCMYK)) || is(PDF_NAME(CMYK)))
        return 4;
    return unknown;
}

// Bytes per pixel of the PNG rows that export_image writes for the image: grey or RGB as
// MuPDF converts it, with alpha for a colour key.
std::uint64_t png_bytes_per_pixel(fz_context* ctx, pdf_obj* dict)
{
    if (pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask)))
        return 1;
    // /Mask as an array is a colour key, which becomes an alpha channel; as a stream it is a
    // picture of its own and adds no channel here.
    const int alpha = pdf_is_array(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Mask))) ? 1 : 0;
    pdf_obj* colorspace = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    pdf_obj* family =
        pdf_is_array(ctx, colorspace) ? pdf_array_get(ctx, colorspace, 0) : colorspace;
    // The palette is resolved before encoding, so the base decides: an indexed image over
    // DeviceRGB counts 3 bytes a pixel, not 1.
    if (pdf_name_eq(ctx, family, PDF_NAME(Indexed)) || pdf_name_eq(ctx, family, PDF_NAME(I))) {
        colorspace = pdf_array_get(ctx, colorspace, 1);
        family = pdf_is_array(ctx, colorspace) ? pdf_array_get(ctx, colorspace, 0) : colorspace;
    }
    // A Separation has one component too, but write_image_png converts it to RGB, so it takes 3
    // bytes.
    const bool grey =
        components_of(ctx, colorspace) == 1 && !pdf_name_eq(ctx, family, PDF_NAME(Separation));
    return (grey ? 1 : 3) + alpha;
}

// Rounds up, so that 1048577 bytes read as 2 MiB and a need just over a limit of 1 MiB isn't
// reported as equal to it.
std::uint64_t mib_up(std::uint64_t bytes)
{
    return (bytes + kMiB - 1) / kMiB;
}

[[noreturn]] void refuse_whole(fz_context* ctx, const char* what, std::int64_t width,
                               std::int64_t height, std::uint64_t needed, std::size_t limit)
{
    char reason[240];
    std::snprintf(reason, sizeof reason,
                  "%s (%lld x %lld ピクセル) は全体を一度に復号するため約 %llu MiB "
                  "が必要で、メモリの上限 %llu MiB を超えます",
                  what, static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<unsigned long long>(mib_up(needed)),
                  static_cast<unsigned long long>(limit / kMiB));
    fz_throw(ctx, FZ_ERROR_GENERIC, "%s", reason);
}

// The last filter of a stream, which MuPDF's image decoding applies.
pdf_obj* last_filter(fz_context* ctx, pdf_obj* dict)
{
    // Filters are listed in the order they are undone, so the last one yields the samples:
    // JBIG2Decode for [/FlateDecode /JBIG2Decode]. Without a /Filter the result is null and
    // matches no name.
    pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter))
        return pdf_array_get(ctx, filter, pdf_array_len(ctx, filter) - 1);
    return filter;
}

// Throws, before anything is decoded, for what MuPDF holds whole while decoding an image
// band by band and that would not fit in `limit` bytes: the stream itself, a JBIG2 page, a
// JPEG 2000 soft mask (loaded with the image). The dictionary is read because loading the
// image already reads its stream and decodes such a mask.
void check_whole_parts(fz_context* ctx, pdf_obj* dict, std::size_t limit)
{
    const std::int64_t width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    const std::int64_t height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    if (width <= 0 || height <= 0)
        return; // pdf_load_image reports those
    const std::int64_t stored = pdf_dict_get_int(ctx, dict, PDF_NAME(Length));
    if (stored > 0 && static_cast<std::uint64_t>(stored) > limit)
        fz_throw(ctx, FZ_ERROR_GENERIC,
                 "画像のストリーム (%llu MiB) は全体を一度に読み込むため、メモリの上限 %llu MiB "
                 "を超えます",
                 static_cast<unsigned long long>(mib_up(static_cast<std::uint64_t>(stored))),
                 static_cast<unsigned long long>(limit / kMiB));
    // jbig2dec builds the page and a region of its size.
    if (pdf_name_eq(ctx, last_filter(ctx, dict), PDF_NAME(JBIG2Decode))) {
        const std::uint64_t page =
            static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>(height);
        if (2 * page > limit)
            refuse_whole(ctx, "JBIG2画像", width, height, 2 * page, limit);
    }
    pdf_obj* mask = pdf_dict_get(ctx, dict, PDF_NAME(SMask));
    if (pdf_is_dict(ctx, mask) && pdf_is_jpx_image(ctx, mask)) {
        const std::int64_t mask_width = pdf_dict_get_int(ctx, mask, PDF_NAME(Width));
        const std::int64_t mask_height = pdf_dict_get_int(ctx, mask, PDF_NAME(Height));
        // Its samples, turned grey, turned alpha.
        const std::uint64_t needed =
            static_cast<std::uint64_t>(std::max<std::int64_t>(mask_width, 0)) *
            static_cast<std::uint64_t>(std::max<std::int64_t>(mask_height, 0)) * 6;
        if (needed > limit)
            refuse_whole(ctx, "JPEG 2000のソフトマスク", mask_width, mask_height, needed, limit);
    }
}

// At most how many bytes one stored byte becomes through `filter`, or 0 when there is no such
// bound (CCITT, JBIG2 and DCT code a blank row in a few bits; filters we don't know).
double largest_expansion(fz_context* ctx, pdf_obj* filter)
{
    const auto is = [&](pdf_obj* name) { return pdf_name_eq(ctx, filter, name); };
    if (is(PDF_NAME(ASCIIHexDecode)) || is(PDF_NAME(AHx)) || is(PDF_NAME(Crypt)))
        return 1;
    if (is(PDF_NAME(ASCII85Decode)) || is(PDF_NAME(A85)))
        return 4; // "z" is four zero bytes
    if (is(PDF_NAME(RunLengthDecode)) || is(PDF_NAME(RL)))
        return 64; // two bytes repeat one up to 128 times
    if (is(PDF_NAME(FlateDecode)) || is(PDF_NAME(Fl)))
        return 1032; // deflate's own limit
    if (is(PDF_NAME(LZWDecode)) || is(PDF_NAME(LZW)))
        return 4096; // a code of 9 bits or more stands for at most 4096 bytes
    return 0;
}

// The fewest sample bytes the image dictionary declares: rows of width x components x bits,
// rounded up to whole bytes, times the height. Colour spaces we don't know count one component.
double declared_sample_bytes(fz_context* ctx, pdf_obj* dict, std::int64_t width,
                             std::int64_t height)
{
    int components = 1;
    int bits = 1;
    if (!pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask))) {
        pdf_obj* colorspace = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
        pdf_obj* family =
            pdf_is_array(ctx, colorspace) ? pdf_array_get(ctx, colorspace, 0) : colorspace;
        if (!pdf_name_eq(ctx, family, PDF_NAME(Indexed)) && !pdf_name_eq(ctx, family, PDF_NAME(I)))
            components = components_of(ctx, colorspace, 1);
        bits = std::max(1, pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent)));
    }
    const double row = std::ceil(static_cast<double>(width) * components * bits / 8);
    return row * static_cast<double>(height);
}

// Throws, before anything is decoded, for an image whose stored stream of `stored` bytes
// can't give even half the samples its dictionary declares through its filters, when that
// leaves more than largest_padding to pad: decoding it would only pad a picture of the
// declared size with blank rows (a few bytes claiming gigabytes). Filters without a bound are
// checked as they are decoded (PdfImagePng).
void check_stream_fills(fz_context* ctx, pdf_obj* dict, std::size_t stored)
{
    const std::int64_t width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    const std::int64_t height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    if (width <= 0 || height <= 0)
        return; // pdf_load_image reports those
    pdf_obj* filters = pdf_dict_geta(ctx, dict, PDF_NAME(Filter), PDF_NAME(F));
    double most = static_cast<double>(stored);
    const int count = pdf_is_array(ctx, filters) ? pdf_array_len(ctx, filters) : filters ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const double expansion = largest_expansion(
            ctx, pdf_is_array(ctx, filters) ? pdf_array_get(ctx, filters, i) : filters);
        if (expansion == 0)
            return;
        most *= expansion;
    }
    const double declared = declared_sample_bytes(ctx, dict, width, height);
    if (declared > 2 * most && declared > static_cast<double>(largest_padding)) {
        char reason[256]; // MuPDF keeps 256 bytes of a message
        std::snprintf(reason, sizeof reason,
                      "画像のデータが宣言された大きさに足りません (%lld x %lld ピクセル、画素 %.0f "
                      "バイト、%zu バイトのストリームからは多くても %.0f バイト)",
                      static_cast<long long>(width), static_cast<long long>(height), declared,
                      stored, most);
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", reason);
    }
}

// Throws for a progressive JPEG that would not fit in `limit` bytes: libjpeg holds all its
// coefficients, two bytes a sample, before the first row comes out.
void check_progressive_jpeg(fz_context* ctx, fz_image* image, std::size_t limit)
{
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (!compressed || compressed->params.type != FZ_IMAGE_JPEG || !compressed->buffer)
        return;
    unsigned char* d = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, compressed->buffer, &d);
    for (std::size_t i = 2; i + 9 < len && d[i] == 0xFF; i += platform::be16(d + i + 2) + 2) {
        const unsigned char marker = d[i + 1];
        if (marker == 0xDA)
            return; // scan data: no frame header after it
        const bool progressive =
            marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        if (!progressive)
            continue;
        const std::uint64_t blocks_w = (static_cast<std::uint64_t>(image->w) + 7) / 8;
        const std::uint64_t blocks_h = (static_cast<std::uint64_t>(image->h) + 7) / 8;
        const std::uint64_t needed = blocks_w * blocks_h * 64 * 2 * d[i + 9];
        if (needed > limit)
            refuse_whole(ctx, "プログレッシブJPEG", image->w, image->h, needed, limit);
        return;
    }
}

// The PNG rows of a loaded image: what holding its PNG may take.
std::uint64_t png_rows_bytes(fz_context* ctx, fz_image* image)
{
    fz_colorspace* colorspace = image->colorspace;
    // Palette images are written in their base colours. The pointer is borrowed from the image, so
    // nothing is dropped here.
    if (colorspace && fz_colorspace_is_indexed(ctx, colorspace))
        colorspace = colorspace->u.indexed.base;
    // An image without a colour space is a mask, written as one channel; what isn't device grey
    // counts as the RGB it is converted to.
    const std::uint64_t components = !colorspace ? 1 : colorspace == fz_device_gray(ctx) ? 1 : 3;
    // PNG puts a filter byte before each row: 100 x 50 RGB pixels with a colour key give 50 x (100
    // x 4 + 1) = 20050 bytes before compression.
    return static_cast<std::uint64_t>(image->h) *
           (static_cast<std::uint64_t>(image->w) * (components + image->use_colorkey) + 1);
}

// Plain C++ around the file, called from inside MuPDF's error frames: never throws.
bool open_png_file(std::ofstream* file, const std::filesystem::path* path)
{
    try {
        file->open(platform::long_path(*path), std::ios::binary | std::ios::trunc);
        return file->is_open();
    } catch (...) {
        return false;
    }
}

bool close_png_file(std::ofstream* file)
{
    // Closing flushes the last buffered bytes, so a full disk may show only here. The destructor
    // would swallow that error.
    try {
        file->close();
        return !file->fail();
    } catch (...) {
        return false;
    }
}

// The library part: plain C data only, so that a MuPDF error crosses no destructor. A large
// PNG goes to `file` (closed, to be opened at `path`) when `file` is given.
bool export_imp(fz_context* ctx, pdf_document* doc, int xref, std::size_t limit,
                std::ofstream* file, const std::filesystem::path* path, const char* file_name,
                std::uint64_t largest_held, DecodedPixels* pixels, fz_buffer** bytes,
                const char** extension, int* written, std::string& error)
{
    fz_buffer* buffer = nullptr;
    fz_image* image = nullptr;
    pdf_obj* object = nullptr;
    fz_var(buffer);
    fz_var(image);
    fz_var(object);
    fz_try(ctx)
    {
        if (xref < 1 || xref >= pdf_xref_len(ctx, doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "オブジェクト %d はありません", xref);
        object = pdf_new_indirect(ctx, doc, xref, 0);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Image)))
            fz_throw(ctx, FZ_ERROR_GENERIC, "オブジェクト %d は画像ではありません", xref);

        int format = FZ_IMAGE_UNKNOWN;
        if (pdf_is_jpx_image(ctx, object)) {
            // Undoes the filters before JPXDecode and stops there.
            format = FZ_IMAGE_JPX;
            buffer = pdf_load_stream(ctx, object);
        } else {
            buffer = pdf_load_raw_stream(ctx, object);
            format = recognise(ctx, buffer);
        }
        if (format == FZ_IMAGE_UNKNOWN) {
            check_stream_fills(ctx, object, fz_buffer_storage(ctx, buffer, nullptr));
            fz_drop_buffer(ctx, buffer);
            buffer = nullptr;
            check_whole_parts(ctx, object, limit);
            image = pdf_load_image(ctx, doc, object);
            check_progressive_jpeg(ctx, image, limit);
            if (pixels && png_rows_bytes(ctx, image) <= largest_held) {
                PngDestination to;
                to.pixels = pixels;
                write_image_png(ctx, image, to, true);
                *written = 2;
            } else if (file && png_rows_bytes(ctx, image) > largest_held) {
                if (!open_png_file(file, path))
                    fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを作成できません: %s (%s)", file_name,
                             std::strerror(errno));
                write_image_png(ctx, image, PngDestination{nullptr, file, file_name}, true);
                if (!close_png_file(file))
                    fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s (%s)", file_name,
                             std::strerror(errno));
                *written = 1;
            } else {
                buffer = fz_new_buffer(ctx, 1024);
                write_image_png(ctx, image, PngDestination{buffer, nullptr, ""}, true);
            }
            *extension = "png";
        } else {
            // Reads the header: a stream that merely starts like an image file fails here.
            image = fz_new_image_from_buffer(ctx, buffer);
            *extension = extension_of(format);
        }
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        error = fz_caught_message(ctx);
        return false;
    }
    *bytes = buffer;
    return true;
}

bool rendition_imp(fz_context* ctx, pdf_document* doc, int xref, std::size_t limit,
                   std::ofstream* file, const std::filesystem::path* path, const char* file_name,
                   DecodedPixels* pixels, std::uint64_t largest_held, std::string& error)
{
    fz_image* image = nullptr;
    pdf_obj* object = nullptr;
    fz_var(image);
    fz_var(object);
    fz_try(ctx)
    {
        object = pdf_new_indirect(ctx, doc, xref, 0);
        const std::int64_t width = pdf_dict_get_int(ctx, object, PDF_NAME(Width));
        const std::int64_t height = pdf_dict_get_int(ctx, object, PDF_NAME(Height));
        if (pdf_is_jpx_image(ctx, object)) {
            // Decoded whole on loading: up to four colours and alpha, then converted.
            const std::uint64_t needed =
                static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) *
                static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0)) * 5 * 2;
            if (needed > limit)
                refuse_whole(ctx, "JPEG 2000画像", width, height, needed, limit);
        }
        check_whole_parts(ctx, object, limit);
        image = pdf_load_image(ctx, doc, object);
        check_progressive_jpeg(ctx, image, limit);
        if (pixels) {
            // Without a colour key, so the rows of grey or RGB alone.
            if (png_rows_bytes(ctx, image) > largest_held)
                fz_throw(ctx, FZ_ERROR_GENERIC, "画素が大きすぎます");
            PngDestination to;
            to.pixels = pixels;
            write_image_png(ctx, image, to, false);
        } else {
            if (!open_png_file(file, path))
                fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを作成できません: %s (%s)", file_name,
                         std::strerror(errno));
            write_image_png(ctx, image, PngDestination{nullptr, file, file_name}, false);
            if (!close_png_file(file))
                fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s (%s)", file_name,
                         std::strerror(errno));
        }
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        error = fz_caught_message(ctx);
        return false;
    }
    return true;
}

// Any one of the tests is enough. They read dictionary entries and the colour space but decode no
// pixels.
bool needs_rendition_imp(fz_context* ctx, pdf_document* doc, int xref, bool jpeg)
{
    pdf_obj* object = nullptr;
    fz_colorspace* colorspace = nullptr;
    bool needed = false;
    fz_var(object);
    fz_var(colorspace);
    fz_var(needed);
    fz_try(ctx)
    {
        object = pdf_new_indirect(ctx, doc, xref, 0);
        // Each key is looked up by its full and its short name. A /Decode array counts whatever
        // its values, even if it changes nothing.
        if (pdf_dict_geta(ctx, object, PDF_NAME(Decode), PDF_NAME(D)))
            needed = true;
        pdf_obj* parms = pdf_dict_geta(ctx, object, PDF_NAME(DecodeParms), PDF_NAME(DP));
        // With several filters the parameters form an array parallel to them, and the last entry
        // belongs to the image codec.
        if (pdf_is_array(ctx, parms))
            parms = pdf_array_get(ctx, parms, pdf_array_len(ctx, parms) - 1);
        if (jpeg && pdf_dict_get(ctx, parms, PDF_NAME(ColorTransform)))
            needed = true;
        pdf_obj* space = pdf_dict_geta(ctx, object, PDF_NAME(ColorSpace), PDF_NAME(CS));
        // Loading a colour space costs the most, so it is left for images still undecided. Without
        // an entry, the file's own colours hold.
        if (!needed && space) {
            colorspace = pdf_load_colorspace(ctx, space);
            // Compared by pointer, since the context shares one object for each device space. Any
            // other space, CMYK among them, asks for a rendition.
            needed = colorspace != fz_device_gray(ctx) && colorspace != fz_device_rgb(ctx);
        }
    }
    fz_always(ctx)
    {
        fz_drop_colorspace(ctx, colorspace);
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        // Whatever can't be read here, the rendition can't show either.
        needed = false;
    }
    return needed;
}

// Works from the dictionary alone and never reads the stream, so the figure is an estimate that
// costs little.
std::uint64_t footprint_imp(fz_context* ctx, pdf_document* doc, int xref)
{
    std::uint64_t bytes = 0;
    pdf_obj* object = nullptr;
    fz_var(bytes);
    fz_var(object);
    fz_try(ctx)
    {
        if (xref >= 1 && xref < pdf_xref_len(ctx, doc)) {
            object = pdf_new_indirect(ctx, doc, xref, 0);
            const std::int64_t width = pdf_dict_get_int(ctx, object, PDF_NAME(Width));
            const std::int64_t height = pdf_dict_get_int(ctx, object, PDF_NAME(Height));
            const std::int64_t stored = pdf_dict_get_int(ctx, object, PDF_NAME(Length));
            if (width > 0 && height > 0)
                bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                        png_bytes_per_pixel(ctx, object);
            // The larger figure counts: 1000 x 800 RGB pixels make 2400000 bytes, so a stored
            // length of 90000 changes nothing and one of 3000000 replaces it.
            if (stored > 0)
                bytes = std::max(bytes, static_cast<std::uint64_t>(stored));
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        bytes = 0;
    }
    return bytes;
}

std::uint64_t pixels_imp(fz_context* ctx, pdf_document* doc, int xref)
{
    std::uint64_t pixels = 0;
    pdf_obj* object = nullptr;
    fz_var(pixels);
    fz_var(object);
    fz_try(ctx)
    {
        if (xref >= 1 && xref < pdf_xref_len(ctx, doc)) {
            object = pdf_new_indirect(ctx, doc, xref, 0);
            const std::int64_t width = pdf_dict_get_int(ctx, object, PDF_NAME(Width));
            const std::int64_t height = pdf_dict_get_int(ctx, object, PDF_NAME(Height));
            if (width > 0 && height > 0)
                pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        pixels = 0;
    }
    return pixels;
}

} // namespace

std::uint64_t declared_pixels(fz_context* ctx, pdf_document* doc, int xref)
{
    return pixels_imp(ctx, doc, xref);
}

std::uint64_t export_footprint(fz_context* ctx, pdf_document* doc, int xref)
{
    return footprint_imp(ctx, doc, xref);
}

bool export_image(MupdfContext& mupdf, pdf_document* doc, int xref, ExportedImage& image,
                  std::string& error, const std::filesystem::path& large_png,
                  std::uint64_t largest_held, bool as_pixels)
{
    fz_context* ctx = mupdf.get();
    fz_buffer* bytes = nullptr;
    const char* extension = nullptr;
    int written = 0;
    std::ofstream file;
    const std::string file_name = platform::to_utf8(large_png.filename());
    std::shared_ptr<DecodedPixels> pixels;
    try {
        if (as_pixels)
            pixels = std::make_shared<DecodedPixels>();
    } catch (...) {
        error = "メモリが足りません";
        return false;
    }
    mupdf.clear_limit_reached();
    bool exported = export_imp(ctx, doc, xref, mupdf.memory_limit(),
                               large_png.empty() ? nullptr : &file, &large_png, file_name.c_str(),
                               largest_held, pixels.get(), &bytes, &extension, &written, error);
    MupdfBuffer owned(ctx, bytes);
    if (mupdf.limit_reached()) {
        // Decoders may take a failed allocation for the end of their data and return a
        // truncated picture: no result is trusted once memory ran out.
        error = "画像にメモリの上限 " + std::to_string(mupdf.memory_limit() / kMiB) +
                " MiB を超える量が必要です" + (exported ? std::string() : " (" + error + ")");
        exported = false;
    }
    if (!exported) {
        if (file.is_open())
            file.close();
        // Only whole files stay; the name is this image's own in a fresh folder.
        std::error_code ignored;
        if (!large_png.empty())
            std::filesystem::remove(platform::long_path(large_png), ignored);
        return false;
    }
    image.bytes = std::move(owned);
    image.extension = extension;
    image.written_to = written == 1 ? large_png : std::filesystem::path();
    image.pixels = written == 2 ? std::move(pixels) : nullptr;
    return true;
}

bool needs_rendition(fz_context* ctx, pdf_document* doc, int xref, const std::string& extension)
{
    // Every other extension is answered without touching the document.
    if (extension != "jpeg" && extension != "jpx")
        return false;
    return needs_rendition_imp(ctx, doc, xref, extension == "jpeg");
}

bool write_rendition(MupdfContext& mupdf, pdf_document* doc, int xref,
                     const std::filesystem::path& file, std::string& error)
{
    std::ofstream out;
    const std::string file_name = platform::to_utf8(file.filename());
    mupdf.clear_limit_reached();
    bool written = rendition_imp(mupdf.get(), doc, xref, mupdf.memory_limit(), &out, &file,
                                 file_name.c_str(), nullptr, 0, error);
    if (mupdf.limit_reached()) {
        error = "画像にメモリの上限 " + std::to_string(mupdf.memory_limit() / kMiB) +
                " MiB を超える量が必要です";
        written = false;
    }
    if (!written) {
        if (out.is_open())
            out.close();
        std::error_code ignored;
        std::filesystem::remove(platform::long_path(file), ignored);
    }
    return written;
}

bool rendition_pixels(MupdfContext& mupdf, pdf_document* doc, int xref, DecodedPixels& pixels,
                      std::uint64_t largest_held, std::string& error)
{
    mupdf.clear_limit_reached();
    bool made = rendition_imp(mupdf.get(), doc, xref, mupdf.memory_limit(), nullptr, nullptr, "",
                              &pixels, largest_held, error);
    if (mupdf.limit_reached()) {
        error = "画像にメモリの上限 " + std::to_string(mupdf.memory_limit() / kMiB) +
                " MiB を超える量が必要です";
        made = false;
    }
    if (!made)
        pixels = DecodedPixels();
    return made;
}

} // namespace pixelsieve::engine
