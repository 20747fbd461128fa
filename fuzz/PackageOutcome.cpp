/*
 * Judges an extraction by what it left on disk and by the result it returned.
 * check_package_outcome reads the document back, lists the base folder, then the scratch root
 * above it, and last walks the output folder, so it has to run after the extraction has returned.
 * check_part_components touches no files and looks only at names already split into components.
 */
#include "fuzz/PackageOutcome.h"

#include <system_error>

namespace pixelsieve::fuzz {

namespace fs = std::filesystem;

void check_package_outcome(const FuzzScratch& scratch, const fs::path& base,
                           const fs::path& document, const fs::path& output,
                           const unsigned char* data, std::size_t size,
                           const engine::ExtractionResult& result)
{
    check(read_all(document) == std::string(reinterpret_cast<const char*>(data), data ? size : 0),
          "the document changed");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        // Looser than is_output_folder(): a result that is neither "no media" nor an output folder
        // may still have left the folder behind.
        const bool allowed =
            entry.path() == document || (entry.path() == output && !result.is_no_media());
        check(allowed, "unexpected file in the base folder (work folder left?)");
    }
    for (const auto& entry : fs::directory_iterator(scratch.root(), error))
        check(entry.path() == base, "file written beside the base folder");
    // The iterator does not follow folder links by default, so a link is met as an entry and never
    // walked through.
    if (fs::exists(output))
        for (const auto& entry : fs::recursive_directory_iterator(output, error))
            check(!entry.is_symlink(), "symbolic link in the output folder");
    // A result without a folder has to explain itself in text; one with a folder passes on that
    // alone.
    check(result.is_output_folder() || !result.to_string().empty(), "empty result");
}

void check_part_components(const std::vector<std::string>& components)
{
    // An empty list passes, so callers that need a name test for that themselves.
    for (const std::string& component : components) {
        check(!component.empty() && component != "." && component != "..",
              "empty, . or .. component in a part name");
        check(component.find_first_of("/\\") == std::string::npos,
              "separator kept in a part name component");
    }
}

} // namespace pixelsieve::fuzz
