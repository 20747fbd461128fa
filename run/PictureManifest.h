#pragma once
// What a run does with each document's pictures beyond writing them: equal pictures written
// once, and the manifest, one JSON line per picture.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/ExtractionResult.h"
#include "engine/PictureLedger.h"
#include "run/MessageQueue.h"

namespace pixelsieve::run {

// The manifest's name in an output folder.
inline constexpr const char* manifest_file_name = "manifest.jsonl";

// Hears one document's pictures on the run's thread: (document, output folder, records).
using PicturesObserver =
    std::function<void(const std::filesystem::path&, const std::filesystem::path&,
                       const std::vector<engine::PictureRecord>&)>;

struct PictureHandling {
    bool skip_duplicates = false; // a picture whose bytes a file of the document has is not written
    bool write_manifest = false;  // <output folder>/manifest.jsonl for every document
    PicturesObserver on_pictures = {}; // may be empty
    bool any() const { return skip_duplicates || write_manifest || on_pictures; }
};

// One JSON object per record, each ended by a line feed: document, output_folder, file,
// duplicate_of, source {part, page, object, picture, placements}, format, width, height,
// color_space, bits_per_component, mask_applied, sha256, size. Unknowns are null.
std::string manifest_lines(const std::filesystem::path& document,
                           const std::filesystem::path& output_folder,
                           const std::vector<engine::PictureRecord>& records);

// After `document`'s extraction reported to `ledger`: posts how many duplicates were left out,
// finishes the records of an output folder, writes its manifest when asked (a failure is a log
// line) and tells handling.on_pictures. Lets only std::bad_alloc through.
void finish_pictures(const std::filesystem::path& document, const engine::ExtractionResult& result,
                     engine::PictureLedger& ledger, const PictureHandling& handling,
                     MessageQueue& queue);

} // namespace pixelsieve::run
