#include "engine/pdf/PdfMaskedImage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/image/PngRowWriter.h"

// Exported by libmupdf 1.21.1 but declared in its private headers only: the scaler the draw
// device uses for images.
extern "C" fz_pixmap* fz_scale_pixmap(fz_context* ctx, fz_pixmap* src, float x, float y, float w,
                                      float h, const fz_irect* clip);

namespace pixelsieve::engine {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// One reference to a MuPDF pixmap.
class PixmapHolder {
  public:
    PixmapHolder(fz_context* ctx, fz_pixmap* pixmap) : ctx_(ctx), pixmap_(pixmap) {}
    ~PixmapHolder() { fz_drop_pixmap(ctx_, pixmap_); }
    PixmapHolder(const PixmapHolder&) = delete;
    PixmapHolder& operator=(const PixmapHolder&) = delete;
    const fz_pixmap* get() const { return pixmap_; }

  private:
    fz_context* ctx_;
    fz_pixmap* pixmap_;
};

bool declares_imp(fz_context* ctx, pdf_document* doc, int xref)
{
    pdf_obj* object = nullptr;
    bool declared = false;
    fz_var(object);
    fz_var(declared);
    fz_try(ctx)
    {
        if (xref >= 1 && xref < pdf_xref_len(ctx, doc)) {
            object = pdf_new_indirect(ctx, doc, xref, 0);
            // A stencil image is all mask: it has no colours of its own to keep.
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Image)) &&
                !pdf_dict_get_bool(ctx, object, PDF_NAME(ImageMask))) {
                pdf_obj* mask = pdf_dict_get(ctx, object, PDF_NAME(Mask));
                declared = pdf_is_dict(ctx, pdf_dict_get(ctx, object, PDF_NAME(SMask))) ||
                           pdf_is_array(ctx, mask) || pdf_is_dict(ctx, mask) ||
                           (pdf_is_jpx_image(ctx, object) &&
                            pdf_dict_get_int(ctx, object, PDF_NAME(SMaskInData)) != 0);
            }
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        declared = false;
    }
    return declared;
}

std::uint64_t declared_area(fz_context* ctx, pdf_obj* dict)
{
    const std::int64_t width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    const std::int64_t height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    return static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) *
           static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0));
}

// What decoding the image and its mask whole holds at most: the colours before and after their
// conversion to RGB with alpha, the mask, and the mask scaled.
std::uint64_t whole_footprint(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* mask = pdf_dict_get(ctx, dict, PDF_NAME(SMask));
    if (!pdf_is_dict(ctx, mask))
        mask = pdf_dict_get(ctx, dict, PDF_NAME(Mask));
    const std::uint64_t mask_area = pdf_is_dict(ctx, mask) ? declared_area(ctx, mask) : 0;
    return declared_area(ctx, dict) * 10 + mask_area * 2;
}

// The library part: plain C data only, so that a MuPDF error crosses no destructor. Sets
// `*color` (RGB, alpha when the image has one of its own) and `*mask` (one channel, no larger
// than the colours, or null), or `*too_large`.
bool decode_imp(fz_context* ctx, pdf_document* doc, int xref, std::size_t limit, fz_pixmap** color,
                fz_pixmap** mask, int* too_large, std::string& error)
{
    pdf_obj* object = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* decoded = nullptr;
    fz_pixmap* converted = nullptr;
    fz_pixmap* mask_pixels = nullptr;
    fz_pixmap* scaled = nullptr;
    fz_var(object);
    fz_var(image);
    fz_var(decoded);
    fz_var(converted);
    fz_var(mask_pixels);
    fz_var(scaled);
    fz_try(ctx)
    {
        if (xref < 1 || xref >= pdf_xref_len(ctx, doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "オブジェクト %d はありません", xref);
        object = pdf_new_indirect(ctx, doc, xref, 0);
        if (whole_footprint(ctx, object) > limit / 4) {
            *too_large = 1;
        } else {
            image = pdf_load_image(ctx, doc, object);
            decoded = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            if (decoded->colorspace != fz_device_rgb(ctx)) {
                converted = fz_convert_pixmap(ctx, decoded, fz_device_rgb(ctx), nullptr, nullptr,
                                              fz_default_color_params, 1);
                fz_drop_pixmap(ctx, decoded);
                decoded = converted;
                converted = nullptr;
            }
            if (image->mask) {
                mask_pixels =
                    fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
                // A smaller mask is enlarged row by row as it is written (MaskRows), as the
                // draw device does; a larger one is reduced with the draw device's scaler.
                if (mask_pixels->w > decoded->w || mask_pixels->h > decoded->h) {
                    scaled = fz_scale_pixmap(ctx, mask_pixels, 0, 0, static_cast<float>(decoded->w),
                                             static_cast<float>(decoded->h), nullptr);
                    fz_drop_pixmap(ctx, mask_pixels);
                    mask_pixels = scaled;
                    scaled = nullptr;
                    if (!mask_pixels || mask_pixels->w != decoded->w ||
                        mask_pixels->h != decoded->h)
                        fz_throw(ctx, FZ_ERROR_GENERIC,
                                 "マスクを画像の大きさ (%d x %d) に拡大縮小できません", decoded->w,
                                 decoded->h);
                }
            }
            *color = decoded;
            *mask = mask_pixels;
            decoded = nullptr;
            mask_pixels = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, scaled);
        fz_drop_pixmap(ctx, mask_pixels);
        fz_drop_pixmap(ctx, converted);
        fz_drop_pixmap(ctx, decoded);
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

unsigned char mul255(unsigned a, unsigned b)
{
    const unsigned x = a * b + 128;
    return static_cast<unsigned char>((x + (x >> 8)) >> 8);
}

// The mask's samples for each row of the picture: its own where it has the picture's size,
// else enlarged bilinearly with pixel centres aligned, as MuPDF's draw device enlarges images.
class MaskRows {
  public:
    MaskRows(const fz_pixmap* mask, int width, int height) : mask_(mask), height_(height)
    {
        if (!mask_)
            return;
        row_.resize(static_cast<std::size_t>(width));
        columns_.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            columns_[static_cast<std::size_t>(x)] = place(x, width, mask_->w);
    }

    // Null when there is no mask.
    const unsigned char* row(int y)
    {
        if (!mask_)
            return nullptr;
        const Place r = place(y, height_, mask_->h);
        const unsigned char* top =
            mask_->samples + static_cast<std::size_t>(r.first) * mask_->stride;
        const unsigned char* bottom =
            mask_->samples + static_cast<std::size_t>(r.second) * mask_->stride;
        for (std::size_t x = 0; x < row_.size(); ++x) {
            const Place& c = columns_[x];
            const auto at = [&](const unsigned char* line, int column) {
                return static_cast<float>(line[static_cast<std::size_t>(column) * mask_->n]);
            };
            const float upper =
                at(top, c.first) + (at(top, c.second) - at(top, c.first)) * c.weight;
            const float lower =
                at(bottom, c.first) + (at(bottom, c.second) - at(bottom, c.first)) * c.weight;
            row_[x] = static_cast<unsigned char>(upper + (lower - upper) * r.weight + 0.5f);
        }
        return row_.data();
    }

  private:
    struct Place {
        int first;
        int second;
        float weight; // of `second`
    };

    static Place place(int at, int size, int source)
    {
        if (source == size)
            return {at, at, 0};
        const float centre = (static_cast<float>(at) + 0.5f) * static_cast<float>(source) /
                                 static_cast<float>(size) -
                             0.5f;
        if (centre <= 0)
            return {0, 0, 0};
        const int first = std::min(static_cast<int>(centre), source - 1);
        const int second = std::min(first + 1, source - 1);
        return {first, second, centre - static_cast<float>(first)};
    }

    const fz_pixmap* mask_;
    int height_;
    std::vector<Place> columns_;
    std::vector<unsigned char> row_;
};

// One row of straight (not premultiplied) RGBA from MuPDF's premultiplied colours and the
// mask's row (null for none).
void rgba_row(const fz_pixmap* color, const unsigned char* m, int y, unsigned char* out)
{
    const unsigned char* c = color->samples + static_cast<std::size_t>(y) * color->stride;
    const bool alpha = color->alpha != 0;
    for (int x = 0; x < color->w; ++x, c += color->n, out += 4) {
        const unsigned own = alpha ? c[3] : 255;
        for (int k = 0; k < 3; ++k)
            out[k] = own == 255 ? c[k]
                     : own == 0 ? 0
                                : static_cast<unsigned char>(
                                      std::min<unsigned>(255, (c[k] * 255u + own / 2) / own));
        out[3] = m ? mul255(own, m[x]) : static_cast<unsigned char>(own);
    }
}

// The RGBA PNG of `color` under `mask`, its rows filtered as libpng chooses. False when the
// writer fails.
bool encode_png(const fz_pixmap* color, const fz_pixmap* mask, std::string& png)
{
    const int w = color->w;
    const int h = color->h;
    PngRowWriter writer({w, h, 4, PngRowWriter::pixels_per_metre(color->xres),
                         PngRowWriter::pixels_per_metre(color->yres)},
                        [&png](const unsigned char* data, std::size_t size) {
                            png.append(reinterpret_cast<const char*>(data), size);
                            return true;
                        });
    writer.set_filters(PngRowWriter::Filters::adaptive);
    // A band of about a megabyte of rows at a time.
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    const int band = static_cast<int>(std::clamp<std::size_t>((1u << 20) / row_bytes, 1, 256));
    std::vector<unsigned char> rows(row_bytes * static_cast<std::size_t>(band));
    MaskRows mask_rows(mask, w, h);
    for (int y = 0; y < h; y += band) {
        const int count = std::min(band, h - y);
        for (int i = 0; i < count; ++i)
            rgba_row(color, mask_rows.row(y + i), y + i, rows.data() + row_bytes * i);
        if (!writer.add_rows(rows.data(), row_bytes, count))
            return false;
    }
    return writer.finish();
}

} // namespace

bool has_own_transparency(fz_context* ctx, pdf_document* doc, int xref)
{
    return declares_imp(ctx, doc, xref);
}

bool export_masked_image(MupdfContext& mupdf, pdf_document* doc, int xref, PdfMaskedImage& image,
                         std::string& error)
{
    fz_context* ctx = mupdf.get();
    image = PdfMaskedImage{};
    fz_pixmap* color_raw = nullptr;
    fz_pixmap* mask_raw = nullptr;
    int too_large = 0;
    mupdf.clear_limit_reached();
    bool decoded =
        decode_imp(ctx, doc, xref, mupdf.memory_limit(), &color_raw, &mask_raw, &too_large, error);
    const PixmapHolder color(ctx, color_raw);
    const PixmapHolder mask(ctx, mask_raw);
    if (mupdf.limit_reached()) {
        // A decoder may take a failed allocation for the end of its data.
        error = "画像にメモリの上限 " + std::to_string(mupdf.memory_limit() / kMiB) +
                " MiB を超える量が必要です" + (decoded ? std::string() : " (" + error + ")");
        decoded = false;
    }
    if (!decoded)
        return false;
    if (too_large)
        return true;
    // Transparency of its own in the pixels alone: an alpha channel or a mask.
    if (!color.get()->alpha && !mask.get())
        return true;
    if (color.get()->w <= 0 || color.get()->h <= 0) {
        error = "画像に画素がありません";
        return false;
    }
    if (!encode_png(color.get(), mask.get(), image.png)) {
        error = "PNGを書き出せません";
        image.png.clear();
        return false;
    }
    image.width = color.get()->w;
    image.height = color.get()->h;
    image.mask_applied = true;
    return true;
}

} // namespace pixelsieve::engine
