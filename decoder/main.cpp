// pixelsieve-decoder: draws one picture with a library that may crash, abort or hang
// (librsvg, libemf2svg, libwmf), so that when it does, the engine loses that picture only.
// One request over stdin, one answer over stdout (engine/helper/DecoderProtocol.h), then it ends.

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "decoder/EmfDecoding.h"
#include "decoder/Outcome.h"
#include "decoder/PicturePng.h"
#include "decoder/ProcessSetup.h"
#include "decoder/SvgRendering.h"
#include "decoder/WmfDecoding.h"
#include "decoder/WmfToEmf.h"
#include "engine/helper/DecoderProtocol.h"

namespace {

using namespace pixelsieve::decoder;

void answer(const std::string& bytes)
{
    write_output(bytes.data(), bytes.size());
}

#ifdef PIXELSIEVE_DECODER_TEST_KINDS
// Ways for the helper to end that the tests need and no file can cause.
Outcome decode_test_kind(const Request& request, const EnterStage& enter)
{
    if (request.kind == Kind::test_answer) {
        answer(std::string(request.payload));
        end_process(0);
    }
    enter("libtest", false);
    switch (request.kind) {
    case Kind::test_echo: {
        if (request.payload.empty() || request.payload.size() % 4 != 0)
            return failed("the payload is no row of RGBA pixels");
        Picture picture;
        picture.width = std::uint32_t(request.payload.size() / 4);
        picture.height = 1;
        picture.rgba.assign(request.payload.begin(), request.payload.end());
        return drawn(std::move(picture));
    }
    case Kind::test_abort:
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    case Kind::test_crash:
        // The default action, as in a library built without the sanitizer's handlers.
        std::signal(SIGFPE, SIG_DFL);
        std::raise(SIGFPE);
        return failed("SIGFPE did not end the process");
    case Kind::test_exit:
        end_process(3);
    case Kind::test_hang:
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    case Kind::test_allocate: {
        // Through a volatile pointer, so that the compiler can't drop the allocation.
        void* (*volatile allocate)(std::size_t) = std::malloc;
        void* memory = allocate(std::size_t(memory_budget * 4));
        std::free(memory);
        return failed(memory ? "granted" : "refused");
    }
    default:
        break;
    }
    return failed("unknown request kind");
}
#endif

// WMF records translated into EMF records, as Windows plays them, and drawn through the EMF
// path: libwmf reads text in the wrong code page, squashes bare WMFs and drops text colours.
// libwmf's gd device (GDI+ on Windows) draws the WMFs that the translation can't size.
Outcome decode_wmf(Request& request, std::string& payload, const EnterStage& enter)
{
    enter("the WMF translation", false);
    WmfToEmfResult translated = wmf_to_emf(request.payload);
    if (translated.emf.empty())
        return decode_wmf_with_gd(request, enter);
    std::string().swap(payload); // the WMF is done with
    request.payload = translated.emf;
    return decode_emf(request, enter);
}

Outcome decode(Request& request, std::string& payload, const EnterStage& enter)
{
    switch (request.kind) {
    case Kind::svg:
        enter("librsvg", false);
        return render_svg(request.payload, SvgSizing{1.0, 0, request.max_pixels}, "SVG picture");
    case Kind::emf:
        return decode_emf(request, enter);
    case Kind::wmf:
        return decode_wmf(request, payload, enter);
    case Kind::wmf_svg:
        return decode_wmf_with_svg_device(request, enter);
    default:
#ifdef PIXELSIEVE_DECODER_TEST_KINDS
        return decode_test_kind(request, enter);
#else
        return failed("unknown request kind");
#endif
    }
}

} // namespace

int main()
{
    prepare_process();
    limit_own_memory(memory_budget);

    std::string header(request_header_size, '\0');
    if (!read_input(header.data(), header.size()))
        end_process(2); // no request: nobody to answer
    std::uint64_t payload_size = 0;
    auto request = decode_request_header(header, payload_size);
    if (!request) {
        answer(failure_record("the decoder helper got a request out of shape", false));
        end_process(0);
    }

    Outcome outcome;
    try {
        std::string payload(std::size_t(payload_size), '\0');
        if (!read_input(payload.data(), payload.size()))
            end_process(2);
        request->payload = payload;
        const EnterStage enter = [](std::string_view library, bool may_fall_back) {
            answer(stage_record(library, may_fall_back));
        };
        outcome = decode(*request, payload, enter);
    } catch (const std::bad_alloc&) {
        outcome = failed("not enough memory for the picture (the decoder helper may use " +
                         std::to_string(memory_budget >> 20) + " MiB)");
    } catch (...) {
        outcome = failed("the decoder helper failed with an exception");
    }

    if (outcome.ok) {
        const Picture& picture = outcome.picture;
        answer(picture_header(picture.width, picture.height, outcome.may_fall_back));
        const bool written = write_picture_png(picture, [](const char* data, std::size_t size) {
            answer(piece_header(size));
            write_output(data, size);
        });
        if (!written)
            end_process(4); // without its closing piece the PNG is cut short to the engine
        answer(piece_header(0));
        end_process(0);
    }
    answer(failure_record(outcome.reason, outcome.may_fall_back));
    end_process(0);
}
