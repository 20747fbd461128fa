#pragma once
// Parts of a ZIP package found by name and read whole, within a size cap.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ExtractionResult.h"
#include "engine/office/EntryPlan.h"
#include "engine/office/WholeEntryReader.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

// The cap on one XML part read whole (a manifest, an OPF, a relationships part).
inline constexpr std::uint64_t xml_part_cap = std::uint64_t{16} << 20;

// The data of `entry`, read through its CRC-32 check: in one piece by `whole` where it takes
// the entry (may be null), else streamed. Nothing with `failure` set: damage (the Office
// damage text), an entry declared or found larger than `cap`, or another reason ("エラー: ").
// Never throws except std::bad_alloc.
std::optional<std::string> read_part(const ZipArchive& archive, const PlannedEntry& entry,
                                     std::uint64_t cap, std::optional<ExtractionResult>& failure,
                                     WholeEntryReader* whole = nullptr);

// The part named `components` (as the file system compares names) read whole within xml_part_cap; a
// missing part is damage (the package is not of the kind it claims). Nothing with `failure` set.
std::optional<std::string> read_named_part(const ZipArchive& archive,
                                           const std::vector<PlannedEntry>& entries,
                                           const std::vector<std::string>& components,
                                           std::optional<ExtractionResult>& failure);

} // namespace pixelsieve::engine::office
