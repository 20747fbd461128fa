// A compound file from memory: every root stream read through the bounded reader, then the
// whole document through extract_from_legacy_office into a scratch base folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

#include "engine/legacy/CompoundFile.h"
#include "engine/legacy/LegacyExtraction.h"
#include "fuzz/FuzzScratch.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"

namespace {

namespace fs = std::filesystem;
using namespace pixelsieve;

void read_every_stream(const fs::path& document, std::size_t size)
{
    engine::legacy::CompoundFailure failure;
    auto file = engine::legacy::CompoundFile::open(document, failure);
    if (!file)
        return;
    for (const auto& entry : file->root_streams()) {
        const auto bytes = file->read(entry, failure);
        // Nothing is read that the file does not hold (a short last sector reads as zeros).
        if (bytes)
            fuzz::check(bytes->size() <= size + 4096, "stream longer than the file");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::FuzzScratch scratch;
    const fs::path base = scratch.fresh_base();
    const fs::path document = base / platform::from_utf8("報告 書.doc");
    const fs::path output = base / platform::from_utf8("報告 書media");
    fuzz::write_input(document, data, size);

    read_every_stream(document, size);

    run::MessageQueue queue;
    const engine::ExtractionResult result =
        engine::extract_from_legacy_office(document, base, engine::ConversionFormat::none, queue);

    // The document, and its output folder of image<n>.<ext> files when one was made; nothing
    // else, and nothing beside the base folder.
    fuzz::check(fuzz::read_all(document) ==
                    std::string(reinterpret_cast<const char*>(data), data ? size : 0),
                "the document changed");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        const bool allowed =
            entry.path() == document || (entry.path() == output && result.is_output_folder());
        fuzz::check(allowed, "unexpected file in the base folder (work folder left?)");
    }
    for (const auto& entry : fs::directory_iterator(scratch.root(), error))
        fuzz::check(entry.path() == base, "file written beside the base folder");
    static const std::regex picture_name("image[1-9][0-9]*\\.(emf|wmf|pict|jpeg|png|bmp|tiff)");
    if (fs::exists(output))
        for (const auto& entry : fs::recursive_directory_iterator(output, error))
            fuzz::check(
                entry.is_regular_file() &&
                    std::regex_match(platform::to_utf8(entry.path().filename()), picture_name),
                "output folder holds something other than a picture file");
    fuzz::check(result.is_output_folder() || !result.to_string().empty(), "empty result");
    return 0;
}
