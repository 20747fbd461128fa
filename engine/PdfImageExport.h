#pragma once
// One image object of a PDF document as a complete image file.

#include <cstdint>
#include <string>

#include <mupdf/pdf.h>

#include "engine/MupdfBuffer.h"
#include "engine/MupdfContext.h"

namespace pixelsieve::engine {

struct ExportedImage {
    MupdfBuffer bytes;     // the whole file
    std::string extension; // of its format, without a dot: "jpeg", "jpx", "png", ...
};

// Exports image object `xref` as PyMuPDF 1.21.1's Document.extract_image does: a JPX image
// as its stream with the filters before JPXDecode undone ("jpx"); a raw stream that already
// is an image file as it stands, with that format's extension; anything else decoded and
// written as PNG. An image whose pixels would not fit in the context's memory limit is
// refused before decoding. Returns false with `error` set on failure.
bool export_image(MupdfContext& mupdf, pdf_document* doc, int xref, ExportedImage& image,
                  std::string& error);

// About the most memory export_image may take for image object `xref`: its stream as stored,
// or its pixels decoded and written anew, whichever is larger. 0 when the object can't be
// read.
std::uint64_t export_footprint(fz_context* ctx, pdf_document* doc, int xref);

} // namespace pixelsieve::engine
