#pragma once
// The entries of one Office package as they will be unpacked, and the unpacking of one entry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ExtractionResult.h"
#include "engine/office/WholeEntryReader.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

// The buffer each unpacking thread streams entries through.
inline constexpr std::size_t chunk_size = 1024 * 1024;

// What one unpacking thread reuses from entry to entry: the streaming reader's chunk, the
// whole-entry reader with its buffers, and the folder it last made sure of (one work folder
// a pass, which nothing else changes meanwhile).
struct EntryScratch {
    std::vector<char> chunk = std::vector<char>(chunk_size);
    WholeEntryReader whole;
    std::filesystem::path folder_made;
};

// One central-directory entry with its name made safe.
struct PlannedEntry {
    std::uint64_t index = 0;
    std::string display_name;            // decoded, for messages
    std::vector<std::string> components; // relative to the work folder
    bool is_folder = false;
    std::uint64_t size = 0;
};

// Pictures of a package outside its media folder: entry index -> where it is written,
// relative to the work folder.
using PlacedParts = std::map<std::uint64_t, std::vector<std::string>>;
inline const PlacedParts no_placed_parts;

// What unpack_entry needs to know of the whole package.
struct EntryPlan {
    const std::vector<PlannedEntry>& entries;
    const std::optional<std::vector<std::string>>& media;
    const std::map<std::string, std::uint64_t>& last_of_name; // media file key -> entry index
    const std::filesystem::path& work_folder;
    const PlacedParts& parts = no_placed_parts; // none of them where a media file is written
};

// True when `entry` lies at or below `folder` (two components, e.g. word/media); with
// `strictly`, below it only. Names compare as the file system compares them.
bool lies_below(const PlannedEntry& entry, const std::vector<std::string>& folder, bool strictly);

// `base` with `components` appended.
std::filesystem::path join_components(const std::filesystem::path& base,
                                      const std::vector<std::string>& components);

// The components as one case-folded key, for comparing names as the file system does.
std::string key_of(const std::vector<std::string>& components);

// One entry: a media folder is created, a media file written (the last of its name), a placed
// part written where the plan places it, any other file read through its CRC-32 check; whole where
// the whole-entry reader takes it, else streamed. Returns the failure, if any; never throws but for
// memory.
std::optional<ExtractionResult> unpack_entry(const ZipArchive& archive, const EntryPlan& plan,
                                             const PlannedEntry& entry, EntryScratch& scratch);

} // namespace pixelsieve::engine::office
