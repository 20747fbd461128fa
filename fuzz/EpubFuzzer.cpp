// An EPUB from memory: the input as a container, a package document and an encryption part,
// then as a whole publication through extract_from_epub.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/package/EpubContainer.h"
#include "engine/package/EpubEncryption.h"
#include "engine/package/EpubExtraction.h"
#include "engine/package/EpubManifest.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/PackageOutcome.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace {

namespace fs = std::filesystem;
using namespace pixelsieve;

// Hands the same text to all three parsers, whichever part it resembles. A parser that returns
// nothing has refused the input, which passes; the names in an accepted result must hold up.
void check_parts(std::string_view xml)
{
    fuzz::check_part_components(engine::epub_package_document(xml));
    if (const auto pictures = engine::epub_pictures({"OEBPS", "content.opf"}, xml))
        for (const auto& picture : *pictures) {
            fuzz::check(!picture.components.empty(), "a picture without a name");
            fuzz::check_part_components(picture.components);
        }
    if (const auto parts = engine::epub_encrypted_parts(xml))
        for (const auto& part : *parts)
            fuzz::check_part_components(part);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Static, so one folder serves the whole process: it is made on the first input and removed at
    // normal exit.
    static fuzz::FuzzScratch scratch;
    check_parts(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));

    const fs::path base = scratch.fresh_base();
    // The name has a space and non-ASCII letters, so each input also takes such a path through the
    // extraction. `output` is the document's name without its extension plus "media"; the
    // extraction isn't given it, only the outcome check is.
    const fs::path document = base / platform::from_utf8("説明 書.epub");
    const fs::path output = base / platform::from_utf8("説明 書media");
    // Has to follow fresh_base(), which would delete the file.
    fuzz::write_input(document, data, size);
    run::MessageQueue queue;
    const engine::ExtractionResult result =
        engine::extract_from_epub(document, base, engine::ConversionFormat::none, queue);
    fuzz::check_package_outcome(scratch, base, document, output, data, size, result);
    return 0;
}
