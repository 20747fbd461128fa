#pragma once
// Names for the converted files of one folder, decided before any conversion runs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/ConversionFormat.h"

namespace pixelsieve::engine {

// Where one file's converted picture goes, or why it can't go anywhere.
struct ConversionTarget {
    std::filesystem::path source;
    std::filesystem::path target;       // empty when `failure` is set
    std::optional<std::string> failure; // the reason, when no free name was found
};

// One target per file of `sources` (in their order), for converting to `format`. `taken`
// names every entry of the folder (the sources among them). A source keeps the plain name
// (stem + "." + conversion_extension(format)) when that is its own name or free; otherwise
// it gets stem + "_" + its extension without the dot, then with "_2", "_3"... before the new
// extension, so that no target is another file's name or another target. Never throws except
// std::bad_alloc.
std::vector<ConversionTarget>
plan_conversion_targets(const std::vector<std::filesystem::path>& sources,
                        const std::vector<std::filesystem::path>& taken, ConversionFormat format);

} // namespace pixelsieve::engine
