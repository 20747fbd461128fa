/*
 * Reads the size, bit depth and colour space name of one PDF image from its dictionary, without
 * decoding pixels. The lookup runs inside MuPDF's error frame and fills a plain struct, which the
 * public function turns into the result once that frame is closed.
 */
#include "engine/pdf/PdfImageFacts.h"

#include <cstring>

namespace pixelsieve::engine {

namespace {

struct Told {
    int width = 0;
    int height = 0;
    int bits = 0;
    char color_space[64] = {};
};

// Plain values only: fz_try is a setjmp.
void read_facts(fz_context* ctx, pdf_document* doc, int xref, Told* told)
{
    pdf_obj* object = nullptr;
    fz_var(object);
    fz_try(ctx)
    {
        if (xref >= 1 && xref < pdf_xref_len(ctx, doc)) {
            object = pdf_new_indirect(ctx, doc, xref, 0);
            told->width = pdf_dict_get_int(ctx, object, PDF_NAME(Width));
            told->height = pdf_dict_get_int(ctx, object, PDF_NAME(Height));
            told->bits = pdf_dict_get_int(ctx, object, PDF_NAME(BitsPerComponent));
            const char* name = nullptr;
            // A stencil mask counts as 1 bit whatever /BitsPerComponent says.
            if (pdf_dict_get_bool(ctx, object, PDF_NAME(ImageMask))) {
                name = "ImageMask";
                told->bits = 1;
            } else {
                pdf_obj* space = pdf_dict_get(ctx, object, PDF_NAME(ColorSpace));
                if (pdf_is_array(ctx, space))
                    space = pdf_array_get(ctx, space, 0);
                if (pdf_is_name(ctx, space))
                    name = pdf_to_name(ctx, space);
            }
            // The array starts zeroed and takes at most 63 characters, so the name stays
            // null-terminated and a longer one is cut.
            if (name)
                std::strncpy(told->color_space, name, sizeof told->color_space - 1);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        *told = Told{};
    }
}

} // namespace

PictureFacts pdf_image_facts(fz_context* ctx, pdf_document* doc, int xref)
{
    Told told;
    read_facts(ctx, doc, xref, &told);
    PictureFacts facts;
    // The size counts only as a pair: a width of 640 with a height of 0 sets neither.
    if (told.width > 0 && told.height > 0) {
        facts.width = told.width;
        facts.height = told.height;
    }
    facts.bits_per_component = told.bits > 0 ? told.bits : 0;
    facts.color_space = told.color_space;
    return facts;
}

} // namespace pixelsieve::engine
