#include "engine/PdfImageExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pixelsieve::engine {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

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
    if (buffer->len > 0)
        std::memcpy(head, buffer->data, std::min<std::size_t>(buffer->len, sizeof head));
    return fz_recognize_image_format(ctx, head);
}

// Colour components of a PDF colour space as MuPDF decodes it; 4 when unknown.
int components_of(fz_context* ctx, pdf_obj* colorspace, int depth = 0)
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
        return n > 0 && n <= FZ_MAX_COLORS ? n : 4;
    }
    if (is(PDF_NAME(DeviceN))) {
        const int n = pdf_array_len(ctx, pdf_array_get(ctx, colorspace, 1));
        return n > 0 && n <= FZ_MAX_COLORS ? n : 4;
    }
    if ((is(PDF_NAME(Indexed)) || is(PDF_NAME(I))) && depth < 2)
        return components_of(ctx, pdf_array_get(ctx, colorspace, 1), depth + 1);
    return 4;
}

// Bytes per pixel that writing the image as PNG takes at its peak: the decoded samples, the
// palette's expansion, the conversion to grey or RGB, and the PNG data at worst as large as
// the pixels.
std::uint64_t bytes_per_pixel(fz_context* ctx, pdf_obj* dict)
{
    const int alpha = pdf_is_array(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Mask))) ? 1 : 0;
    if (pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask)))
        return 2;
    pdf_obj* colorspace = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    pdf_obj* family =
        pdf_is_array(ctx, colorspace) ? pdf_array_get(ctx, colorspace, 0) : colorspace;
    const bool indexed =
        pdf_name_eq(ctx, family, PDF_NAME(Indexed)) || pdf_name_eq(ctx, family, PDF_NAME(I));
    const int n = components_of(ctx, colorspace);
    const bool grey_or_rgb = (n == 1 && !pdf_name_eq(ctx, family, PDF_NAME(Separation))) ||
                             (n == 3 && !pdf_name_eq(ctx, family, PDF_NAME(Lab)));
    const int out = n == 1 ? 1 : 3;
    std::uint64_t bytes = (indexed ? 1 : n) + alpha;
    if (indexed)
        bytes += n + alpha;
    if (!grey_or_rgb || indexed)
        bytes += out + alpha;
    return bytes + out + alpha;
}

// Throws, before anything is decoded, when writing the image as PNG would not fit in `limit`
// bytes. The dictionary is read because loading the image may already decode its samples.
void check_decoded_size(fz_context* ctx, pdf_obj* dict, std::size_t limit)
{
    const std::int64_t width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    const std::int64_t height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    if (width <= 0 || height <= 0)
        return; // pdf_load_image reports those
    const std::uint64_t needed = static_cast<std::uint64_t>(width) *
                                 static_cast<std::uint64_t>(height) * bytes_per_pixel(ctx, dict);
    if (needed > limit) {
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "image of %lld x %lld pixels would need about %llu MiB to decode, more "
                      "than the %llu MiB memory limit",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<unsigned long long>((needed + kMiB - 1) / kMiB),
                      static_cast<unsigned long long>(limit / kMiB));
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", reason);
    }
}

// The library part: plain C data only, so that a MuPDF error crosses no destructor.
bool export_imp(fz_context* ctx, pdf_document* doc, int xref, std::size_t limit, fz_buffer** bytes,
                const char** extension, std::string& error)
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
            fz_throw(ctx, FZ_ERROR_GENERIC, "bad xref %d", xref);
        object = pdf_new_indirect(ctx, doc, xref, 0);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Image)))
            fz_throw(ctx, FZ_ERROR_GENERIC, "object %d is not an image", xref);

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
            fz_drop_buffer(ctx, buffer);
            buffer = nullptr;
            check_decoded_size(ctx, object, limit);
            image = pdf_load_image(ctx, doc, object);
            buffer = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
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
                        bytes_per_pixel(ctx, object);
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

} // namespace

std::uint64_t export_footprint(fz_context* ctx, pdf_document* doc, int xref)
{
    return footprint_imp(ctx, doc, xref);
}

bool export_image(MupdfContext& mupdf, pdf_document* doc, int xref, ExportedImage& image,
                  std::string& error)
{
    fz_context* ctx = mupdf.get();
    fz_buffer* bytes = nullptr;
    const char* extension = nullptr;
    mupdf.clear_limit_reached();
    const bool exported =
        export_imp(ctx, doc, xref, mupdf.memory_limit(), &bytes, &extension, error);
    MupdfBuffer owned(ctx, bytes);
    if (mupdf.limit_reached()) {
        // Decoders may take a failed allocation for the end of their data and return a
        // truncated picture: no result is trusted once memory ran out.
        error = "image needs more than the " + std::to_string(mupdf.memory_limit() / kMiB) +
                " MiB memory limit" + (exported ? std::string() : " (" + error + ")");
        return false;
    }
    if (!exported)
        return false;
    image.bytes = std::move(owned);
    image.extension = extension;
    return true;
}

} // namespace pixelsieve::engine
