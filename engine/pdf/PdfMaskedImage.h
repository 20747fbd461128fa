#pragma once
// A PDF image with its own transparency applied (a soft mask, a stencil mask, a colour key or
// the alpha of a JPEG 2000 image), as one 8-bit RGBA PNG.

#include <cstdint>
#include <string>

#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"

namespace pixelsieve::engine {

struct PdfMaskedImage {
    std::string png; // the whole RGBA PNG file; empty unless mask_applied
    int width = 0;
    int height = 0;
    // True when the file carries the image's transparency; false when the image has none
    // (or was too large to decode whole) and is to be exported as usual.
    bool mask_applied = false;
};

// True when image object `xref` declares transparency of its own: an /SMask, a /Mask (a stencil
// mask or a colour-key array), or /SMaskInData on a JPEG 2000 image. False when the object can't
// be read. Never throws.
bool has_own_transparency(fz_context* ctx, pdf_document* doc, int xref);

// Decodes image object `xref` into `image` as MuPDF draws it on a transparent page: its colours
// in RGB, its alpha from its mask, a mask of another size scaled to the image's. An image whose
// decoded pixels would take more than a quarter of the context's memory limit is left alone
// (mask_applied false). Returns false with `error` set on failure.
bool export_masked_image(MupdfContext& mupdf, pdf_document* doc, int xref, PdfMaskedImage& image,
                         std::string& error);

} // namespace pixelsieve::engine
