// A PDF document from memory through extract_from_pdf: page listing and image extraction.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/pdf/PdfExtraction.h"
#include "fuzz/FuzzScratch.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace {
namespace fs = std::filesystem;
using namespace pixelsieve;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::FuzzScratch scratch;
    const fs::path base = scratch.fresh_base();
    const fs::path document = base / platform::from_utf8("図面.pdf");
    const fs::path output = base / platform::from_utf8("図面media");
    fuzz::write_input(document, data, size);

    run::MessageQueue queue;
    const engine::ExtractionResult result =
        engine::extract_from_pdf(document, base, engine::ConversionFormat::none, queue);

    std::error_code error;
    // The output folder is allowed here whatever the result says; the checks further down tie its
    // presence and contents to the result.
    for (const auto& entry : fs::directory_iterator(base, error))
        fuzz::check(entry.path() == document || entry.path() == output,
                    "unexpected file in the base folder");
    for (const auto& entry : fs::directory_iterator(scratch.root(), error))
        fuzz::check(entry.path() == base, "file written beside the base folder");
    // One direction only: a folder may exist beside other kinds of result, but never beside "no
    // media".
    if (result.is_no_media())
        fuzz::check(!fs::exists(output), "no media, yet an output folder");
    // Claiming a folder as the result requires at least one entry in it.
    if (result.is_output_folder())
        fuzz::check(!fs::is_empty(output, error), "an empty output folder as the result");
    // Tested apart from the result, so files left by a run that did not report a folder are
    // checked too. Only the prefix of top-level names counts: "img_2_1.png" passes, "page.png"
    // does not.
    if (fs::exists(output))
        for (const auto& entry : fs::directory_iterator(output, error))
            fuzz::check(platform::to_utf8(entry.path().filename()).starts_with("img_"),
                        "a file not named img_<page>_<n>");
    return 0;
}
