#pragma once
// What an image object's dictionary says of its pixels, for the manifest.

#include <mupdf/pdf.h>

#include "engine/PictureLedger.h"

namespace pixelsieve::engine {

// /Width, /Height, /BitsPerComponent and the name of /ColorSpace (its family for an array:
// "ICCBased", "Indexed"; "ImageMask" for a stencil mask) of image object `xref`; what can't be
// read stays 0 or empty. Never throws.
PictureFacts pdf_image_facts(fz_context* ctx, pdf_document* doc, int xref);

} // namespace pixelsieve::engine
