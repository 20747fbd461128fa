#pragma once
// JPEG 2000 decoded through MuPDF: libvips 8.14's jp2kload writes past its buffers on some
// JPX images that PDF files carry, and palette images it can't read at all.

#include <cstdint>
#include <string>

#include "engine/image/DecodeResult.h"

namespace pixelsieve::engine {

// True when `bytes` begin with a JP2 signature box or a bare JPEG 2000 codestream.
bool is_jpeg2000(const std::string& bytes);

// Decodes a JPEG 2000 picture to 8-bit sRGB (+ alpha when it has one). Refuses, before
// decoding, a picture whose header claims more than `max_pixels`. Keeps MuPDF's messages off
// stderr; never throws. Call inside run_vips_alone().
DecodeResult decode_jpeg2000(const std::string& bytes, std::uint64_t max_pixels);

} // namespace pixelsieve::engine
