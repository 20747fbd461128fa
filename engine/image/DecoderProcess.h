#pragma once
// Pictures drawn by pixelsieve-decoder, the helper program that runs the libraries that can
// crash, abort or hang on a damaged file: a failure there costs one picture, not the run.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/helper/DecoderProtocol.h"

namespace pixelsieve::engine {

struct DecoderOutcome {
    bool ok = false;
    int width = 0;
    int height = 0;
    // The picture as an 8-bit RGBA PNG, when ok and no picture file was asked for.
    std::string png;
    // The helper's own reason, or how it ended ("librsvg aborted (signal 6)"); when not ok.
    std::string reason;
    // The helper says a fallback kind may draw the picture (better).
    bool may_fall_back = false;
};

// Files in place of memory on either side of a request, so that the engine holds neither the
// file nor the picture whole (a vector picture can come back as 720 MB of pixels).
struct DecoderFiles {
    // When set, the payload is this file's bytes, read as the helper takes them;
    // request.payload is then not read.
    std::filesystem::path payload;
    // When set, the picture's PNG is written to this file as it comes, instead of into
    // DecoderOutcome::png; created or replaced, and left for the caller to remove.
    std::filesystem::path picture;
};

// The helper program: $PIXELSIEVE_DECODER when set (the tests), else pixelsieve-decoder
// beside the running program. Does not test that it exists.
std::filesystem::path decoder_program();

// Starts the helper, hands it `request` and reads its answer, all within `time_limit`, after
// which the helper is killed. Every way the helper can end without a well-formed answer (a
// crash or abort, an exit code, the time limit, an answer out of shape, no helper at all)
// gives a reason naming the library it was in. A picture with more than request.max_pixels
// pixels, or a PNG larger than such a picture's stored rows, is refused unread. What the call
// holds beside QProcess' pipe buffers is one piece of the payload and one of the PNG
// (decoder::max_piece_size each) when `files` name both. Safe on any thread; needs no
// QCoreApplication. Never throws.
DecoderOutcome run_decoder(const decoder::Request& request, std::chrono::milliseconds time_limit,
                           const DecoderFiles& files = {});

} // namespace pixelsieve::engine
