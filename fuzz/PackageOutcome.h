#pragma once
// What a ZIP package extraction may leave behind, checked after each fuzz input.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ExtractionResult.h"
#include "fuzz/FuzzScratch.h"

namespace pixelsieve::fuzz {

// The document unchanged (`data`, `size`); in the base folder only the document and, unless
// there was no media, its output folder; nothing beside the base folder; no symbolic link in
// the output; a result with a text.
void check_package_outcome(const FuzzScratch& scratch, const std::filesystem::path& base,
                           const std::filesystem::path& document,
                           const std::filesystem::path& output, const unsigned char* data,
                           std::size_t size, const engine::ExtractionResult& result);

// Components of a resolved part name: none empty, ".", ".." or holding a separator.
void check_part_components(const std::vector<std::string>& components);

} // namespace pixelsieve::fuzz
