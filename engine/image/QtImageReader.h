#pragma once
// BMP, ICO and TGA, which this libvips reads only through ImageMagick, decoded by Qt.

#include <cstdint>
#include <string>

#include "engine/image/DecodeResult.h"

namespace pixelsieve::engine {

// Decodes `bytes` when their content is BMP, ICO/CUR or TGA (the first image of an icon);
// anything else comes back unrecognised. Refuses, before decoding, a picture whose header
// claims more than `max_pixels`. Needs no QGuiApplication; call inside run_vips_alone():
// without a QCoreApplication, Qt's image plugin globals are unguarded.
DecodeResult decode_with_qt(const std::string& bytes, std::uint64_t max_pixels);

} // namespace pixelsieve::engine
