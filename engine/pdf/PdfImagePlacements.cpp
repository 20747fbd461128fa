#include "engine/pdf/PdfImagePlacements.h"

#include <cmath>
#include <new>

namespace pixelsieve::engine {

namespace {

struct Drawn {
    fz_image* image; // kept, so that no other image takes its address meanwhile
    fz_rect box;
};

struct Drawing {
    std::vector<Drawn> drawn;
};

// A device that only notes the images drawn and where.
struct RecordingDevice {
    fz_device super;
    Drawing* drawing;
};

// A page may draw one image millions of times from a short content stream; past this many
// draws the rest are not noted.
constexpr std::size_t kMostNoted = 4096;

void note(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm)
{
    Drawing* drawing = reinterpret_cast<RecordingDevice*>(device)->drawing;
    if (drawing->drawn.size() >= kMostNoted)
        return;
    try {
        drawing->drawn.push_back({image, fz_transform_rect(fz_unit_rect, ctm)});
    } catch (const std::bad_alloc&) {
        return; // one place less; nothing may be thrown through MuPDF
    }
    fz_keep_image(ctx, image);
}

void fill_image(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float,
                fz_color_params)
{
    note(ctx, device, image, ctm);
}

void fill_image_mask(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm,
                     fz_colorspace*, const float*, float, fz_color_params)
{
    note(ctx, device, image, ctm);
}

// Plain values only across fz_try, which is a setjmp.
void run_page(fz_context* ctx, pdf_document* doc, int page_index, Drawing* drawing)
{
    pdf_page* page = nullptr;
    fz_device* device = nullptr;
    fz_var(page);
    fz_var(device);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, page_index);
        device = fz_new_device_of_size(ctx, sizeof(RecordingDevice));
        reinterpret_cast<RecordingDevice*>(device)->drawing = drawing;
        device->fill_image = fill_image;
        device->fill_image_mask = fill_image_mask;
        pdf_run_page_contents(ctx, page, device, fz_identity, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
    {
        // What was drawn before the failure stays noted.
    }
}

// The image MuPDF holds for object `xref` (the one the interpreter drew, while its store
// keeps it), kept; null when it can't be loaded.
fz_image* load_image(fz_context* ctx, pdf_document* doc, int xref)
{
    fz_image* image = nullptr;
    pdf_obj* object = nullptr;
    fz_var(image);
    fz_var(object);
    fz_try(ctx)
    {
        if (xref >= 1 && xref < pdf_xref_len(ctx, doc)) {
            object = pdf_new_indirect(ctx, doc, xref, 0);
            image = pdf_load_image(ctx, doc, object);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        image = nullptr;
    }
    return image;
}

// To a thousandth of a point: float arithmetic gives 99.99999 for 100.
double in_points(float value)
{
    return std::round(static_cast<double>(value) * 1000.0) / 1000.0;
}

} // namespace

std::unordered_map<int, std::vector<PicturePlacement>>
pdf_image_placements(fz_context* ctx, pdf_document* doc, int page_index,
                     const std::vector<int>& xrefs)
{
    std::unordered_map<int, std::vector<PicturePlacement>> placements;
    Drawing drawing;
    run_page(ctx, doc, page_index, &drawing);
    try {
        if (!drawing.drawn.empty()) {
            for (const int xref : xrefs) {
                if (placements.count(xref))
                    continue;
                fz_image* image = load_image(ctx, doc, xref);
                if (!image)
                    continue;
                std::vector<PicturePlacement> places;
                for (const Drawn& drawn : drawing.drawn)
                    if (drawn.image == image)
                        places.push_back({in_points(drawn.box.x0), in_points(drawn.box.y0),
                                          in_points(drawn.box.x1 - drawn.box.x0),
                                          in_points(drawn.box.y1 - drawn.box.y0)});
                fz_drop_image(ctx, image);
                if (!places.empty())
                    placements.emplace(xref, std::move(places));
            }
        }
    } catch (const std::bad_alloc&) {
        placements.clear();
    }
    for (const Drawn& drawn : drawing.drawn)
        fz_drop_image(ctx, drawn.image);
    return placements;
}

} // namespace pixelsieve::engine
