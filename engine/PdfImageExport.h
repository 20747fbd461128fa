#pragma once
// One image object of a PDF document as a complete image file.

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

} // namespace pixelsieve::engine
