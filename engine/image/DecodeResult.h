#pragma once
// What a decoder hands back: a picture in memory, or why there is none.

#include <string>

#include "engine/image/VipsImageHandle.h"

namespace pixelsieve::engine {

struct DecodeResult {
    // False when the decoder does not know the content at all, so another one may try.
    bool recognised = false;
    // The decoded picture, held in memory; empty on failure.
    VipsImageHandle image;
    // Why decoding failed; empty on success.
    std::string reason;
    // The picture is (or, as it is pulled, will be) in memory whole, not streamed in strips.
    bool whole = false;
    // A PNG that vips has opened but that the one-pass decoder may take once its memory is
    // held; its check for being cut short waits until then too.
    bool one_pass_png = false;
};

} // namespace pixelsieve::engine
