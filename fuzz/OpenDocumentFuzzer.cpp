// An OpenDocument package from memory: the input as a manifest through opendocument_pictures,
// then as a whole document through extract_from_opendocument.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/package/OpenDocumentExtraction.h"
#include "engine/package/OpenDocumentManifest.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/PackageOutcome.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace {

namespace fs = std::filesystem;
using namespace pixelsieve;

// Listed pictures stay inside the package and never are the page rendering.
void check_manifest(std::string_view xml)
{
    const auto pictures = engine::opendocument_pictures(xml);
    // No list ends the check without a complaint, so input that yields no manifest counts as a
    // normal outcome.
    if (!pictures)
        return;
    for (const auto& picture : *pictures) {
        fuzz::check(!picture.components.empty(), "a picture without a name");
        fuzz::check_part_components(picture.components);
        // The rule covers only names inside a folder: {"Thumbnails", "a.png"} fails, while
        // {"Thumbnails"} alone, a root file of that name, passes.
        fuzz::check(picture.components.size() < 2 || picture.components.front() != "Thumbnails",
                    "the thumbnail listed as a picture");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Static, so one scratch area serves every input of the process, and fresh_base() is asked for
    // a base folder on each run.
    static fuzz::FuzzScratch scratch;
    // Works on the raw bytes before any file exists. A null `data` is paired with length 0, since
    // the replay main() starts with exactly that input.
    check_manifest(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));

    const fs::path base = scratch.fresh_base();
    const fs::path document = base / platform::from_utf8("公開 資料.odt");
    // Must match the folder name the extraction derives, the document's stem plus "media"; under
    // another name check_package_outcome would report the folder as unexpected.
    const fs::path output = base / platform::from_utf8("公開 資料media");
    fuzz::write_input(document, data, size);
    run::MessageQueue queue;
    const engine::ExtractionResult result =
        engine::extract_from_opendocument(document, base, engine::ConversionFormat::none, queue);
    fuzz::check_package_outcome(scratch, base, document, output, data, size, result);
    return 0;
}
