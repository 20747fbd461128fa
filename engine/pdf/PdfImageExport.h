#pragma once
// One image object of a PDF document as a complete image file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <mupdf/pdf.h>

#include "engine/MupdfBuffer.h"
#include "engine/MupdfContext.h"
#include "engine/image/DecodedPixels.h"

namespace pixelsieve::engine {

struct ExportedImage {
    MupdfBuffer bytes;     // the whole file, unless it went to `written_to`
    std::string extension; // of its format, without a dot: "jpeg", "jpx", "png", ...
    // Set when the PNG was written straight to this file; `bytes` is empty then.
    std::filesystem::path written_to;
    // Set instead of `bytes` when the PNG's pixels were asked for: the rows of that PNG.
    std::shared_ptr<DecodedPixels> pixels;
};

// Exports image object `xref` as PyMuPDF 1.21.1's Document.extract_image does: a JPX image
// as its stream with the filters before JPXDecode undone ("jpx"); a raw stream that already
// is an image file as it stands, with that format's extension; anything else decoded and
// written as PNG, a band of rows at a time, with the bytes MuPDF gives for the whole picture.
// A PNG that may take more than `largest_held` bytes goes straight to `large_png` when that
// is given (a half-written file is removed on failure); others are held in memory. What
// MuPDF can only decode whole is refused when it would not fit in the context's memory
// limit. With `as_pixels`, a PNG whose rows take at most `largest_held` bytes comes back as
// those rows in image.pixels (extension "png"), for a conversion to take without the file.
// Returns false with `error` set on failure.
bool export_image(MupdfContext& mupdf, pdf_document* doc, int xref, ExportedImage& image,
                  std::string& error, const std::filesystem::path& large_png = {},
                  std::uint64_t largest_held = 0, bool as_pixels = false);

// About the most memory export_image may hold for image object `xref`: its stream as
// stored, or the rows of the PNG it encodes anew, whichever is larger. 0 when the object
// can't be read.
std::uint64_t export_footprint(fz_context* ctx, pdf_document* doc, int xref);

// The width times the height that image object `xref` declares; 0 when it can't be read.
std::uint64_t declared_pixels(fz_context* ctx, pdf_document* doc, int xref);

// True when the file that export_image gave with `extension` for image object `xref` shows
// another picture alone than its page does: a JPEG or JPEG 2000 stream whose colours the
// document describes beyond what the file says (a /Decode array, a colour space other than
// grey or RGB, among them CMYK, whose JPEGs readers invert by Adobe's rule, or a
// /ColorTransform). PNGs are MuPDF's own rendering already.
bool needs_rendition(fz_context* ctx, pdf_document* doc, int xref, const std::string& extension);

// Writes image object `xref` to `file` as a PNG of what MuPDF decodes for its page (grey or
// RGB, alpha only when the stream itself has one: no colour key or mask applied). Removes a
// half-written file. Returns false with `error` set on failure.
bool write_rendition(MupdfContext& mupdf, pdf_document* doc, int xref,
                     const std::filesystem::path& file, std::string& error);

// The rows of the PNG that write_rendition writes, in `pixels`, when they take at most
// `largest_held` bytes. Returns false with `error` set on failure or when they take more.
bool rendition_pixels(MupdfContext& mupdf, pdf_document* doc, int xref, DecodedPixels& pixels,
                      std::uint64_t largest_held, std::string& error);

} // namespace pixelsieve::engine
