#pragma once
// Pictures drawn by pixelsieve-decoder, the helper program that runs the libraries that can
// crash, abort or hang on a damaged file: a failure there costs one picture, not the run.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "decoder/DecoderProtocol.h"

namespace pixelsieve::engine {

struct MallocFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

struct DecoderOutcome {
    bool ok = false;
    int width = 0;
    int height = 0;
    // width x height x 4 bytes of 8-bit RGBA, rows top to bottom, from std::malloc; when ok.
    std::unique_ptr<std::uint8_t, MallocFree> rgba;
    // The helper's own reason, or how it ended ("librsvg aborted (signal 6)"); when not ok.
    std::string reason;
    // The helper says a fallback kind may draw the picture (better).
    bool may_fall_back = false;
};

// The helper program: $PIXELSIEVE_DECODER when set (the tests), else pixelsieve-decoder
// beside the running program. Does not test that it exists.
std::filesystem::path decoder_program();

// Starts the helper, hands it `request` and reads its answer, all within `time_limit`, after
// which the helper is killed. Every way the helper can end without a well-formed answer (a
// crash or abort, an exit code, the time limit, an answer out of shape, no helper at all)
// gives a reason naming the library it was in. A picture with more than request.max_pixels
// pixels is refused unread. Safe on any thread; needs no QCoreApplication. Never throws.
DecoderOutcome run_decoder(const decoder::Request& request, std::chrono::milliseconds time_limit);

} // namespace pixelsieve::engine
