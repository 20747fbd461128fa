#pragma once
// The helper's picture as it goes to the engine: an 8-bit RGBA PNG, written in pieces as its
// rows are deflated, so that neither side holds it whole beside the pixels.

#include <cstddef>
#include <functional>

#include "decoder/Outcome.h"

namespace pixelsieve::decoder {

// Hands `picture` as a PNG to `write`, at most max_piece_size bytes a call. Rows are filtered
// by Sub and deflated fast (run lengths only): the engine decodes the PNG again at once, and
// vector pictures are mostly flat colour. False when zlib fails; throws only std::bad_alloc.
bool write_picture_png(const Picture& picture,
                       const std::function<void(const char* data, std::size_t size)>& write);

} // namespace pixelsieve::decoder
