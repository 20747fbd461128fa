#pragma once
// PDF images encoded as PNG a band of rows at a time: with MuPDF's pixels and chunks, deflated
// by libdeflate (or with MuPDF's own bytes for the whole picture, as the reference).

#include <cstddef>
#include <ostream>

#include <mupdf/fitz.h>

#include "engine/image/DecodedPixels.h"

namespace pixelsieve::engine {

// The most sample bytes an image's stream may leave to padding when it can't fill even half
// its picture: below this, padding costs little and the picture comes out as MuPDF pads it;
// above it, the image is refused (the stream's own size bounds the work then).
inline constexpr std::size_t largest_padding = std::size_t{32} << 20;

// Where write_image_png puts the file: appended to `buffer`, or to `file` from its current
// position (a seekable stream; a failed write is a MuPDF error naming `file_name`). With
// `pixels`, no file: the rows the PNG would hold, which PngRowWriter makes that PNG of.
struct PngDestination {
    fz_buffer* buffer = nullptr;
    std::ostream* file = nullptr;
    const char* file_name = "";
    DecodedPixels* pixels = nullptr;
};

// Who deflates: libdeflate (PngRowWriter), or MuPDF's writer at zlib level 6, whose bytes are
// those of PyMuPDF (the reference the tests compare with).
enum class PngDeflater { libdeflate, mupdf_zlib };

// Writes `image` as fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params) does:
// its pixels, colour type, bit depth and chunks; its very bytes with PngDeflater::mupdf_zlib.
// Decodes, converts and compresses `rows_per_band` rows at a time (0: about a megabyte of
// samples); with libdeflate the bytes do not depend on it. Neither the picture nor its PNG is
// ever whole in memory, but for a picture small enough to deflate in one piece. Only what MuPDF
// decodes whole (JPEG 2000, image files inside the stream) is decoded whole; MuPDF's own decoders
// may still hold a whole JBIG2 page or progressive JPEG. With `transparency` false a colour key and
// a /Matte are left out and no alpha is added: the picture its colour samples show. Throws MuPDF
// errors: call inside fz_try.
void write_image_png(fz_context* ctx, fz_image* image, const PngDestination& to, bool transparency,
                     int rows_per_band = 0, PngDeflater deflater = PngDeflater::libdeflate);

// True when write_image_png decodes `image` band by band.
bool decodes_in_bands(fz_context* ctx, fz_image* image);

} // namespace pixelsieve::engine
