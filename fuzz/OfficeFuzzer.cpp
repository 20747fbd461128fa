// A ZIP package from memory: every entry name through decoding and sanitising, then the
// whole document through extract_from_office into a scratch base folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/office/EntryNames.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/office/ZipArchive.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/PackageOutcome.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace {

namespace fs = std::filesystem;
using namespace pixelsieve;

// Opens the archive on its own, apart from extract_from_office, so the names are checked however
// far the extraction gets. Bytes that don't open as an archive pass without a check, and an entry
// that can't be read is skipped while the later ones are still looked at.
void check_entry_names(const fs::path& document)
{
    engine::ZipFailure failure;
    const auto archive = engine::ZipArchive::open(document, failure);
    if (!archive)
        return;
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        const auto entry = archive->entry(i, failure);
        if (!entry)
            continue;
        const std::string name = engine::decode_entry_name(entry->raw_name);
        fuzz::check(engine::is_valid_utf8(name), "decoded entry name is not UTF-8");
        for (const std::string& component : engine::sanitise_entry_name(name)) {
            fuzz::check(!component.empty() && component != "." && component != "..",
                        "empty, . or .. component kept");
            // The explicit length 4 keeps the NUL in the set; read as a plain C string it would
            // end after the colon.
            fuzz::check(component.find_first_of(std::string("/\\:\0", 4)) == std::string::npos,
                        "separator, drive colon or NUL kept in a component");
            // back() needs a non-empty component, which the first check in this loop has ensured.
            fuzz::check(component.back() != '.', "trailing dot kept");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::FuzzScratch scratch;
    const fs::path base = scratch.fresh_base();
    const fs::path document = base / platform::from_utf8("報告 書.docx");
    const fs::path output = base / platform::from_utf8("報告 書media");
    fuzz::write_input(document, data, size);

    check_entry_names(document);

    run::MessageQueue queue;
    const engine::ExtractionResult result =
        engine::extract_from_office(document, base, engine::ConversionFormat::none, queue);

    // The document, and its output folder when one was moved into place; nothing else, and
    // nothing beside the base folder.
    fuzz::check_package_outcome(scratch, base, document, output, data, size, result);
    return 0;
}
