#pragma once
// The extraction of pictures from one ZIP package (Office Open XML, OpenDocument, EPUB): the
// work folder, the bounded unpacking, the move into the output folder and the conversions,
// with the package's own rule for which entries are its pictures.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ConversionFormat.h"
#include "engine/ExtractionResult.h"
#include "engine/LogSink.h"
#include "engine/OutputFolder.h"
#include "engine/office/EntryPlan.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

// Which entries of a package are its pictures.
struct PackagePictures {
    // A folder (components from the package root) whose whole contents become the output
    // folder, as word/media does; nothing when there is none.
    std::optional<std::vector<std::string>> folder;
    // Further picture entries (indices, in the order they are named), each added to the
    // output folder under its own file name; a name taken gets "_2", "_3", ... before its
    // extension.
    std::vector<std::uint64_t> parts;
    // Set when the package can't be read for its pictures (the result of the document).
    std::optional<ExtractionResult> failure;
};

// Reads what it needs of the package (through `archive`) and says which entries are its
// pictures. Must not throw but for memory.
using PictureChooser = std::function<PackagePictures(const ZipArchive& archive,
                                                     const std::vector<PlannedEntry>& entries)>;

// Extracts the pictures `choose` names from the package at `document` into target.folder
// (replacing an old output folder only when there is a picture), converting them when
// conversion_format is not none; no picture gives no media. Unpacks and converts on up to
// `threads` threads. Never throws.
ExtractionResult extract_package_into(const std::filesystem::path& document,
                                      const OutputTarget& target,
                                      ConversionFormat conversion_format, LogSink& message_queue,
                                      int threads, const PictureChooser& choose);

} // namespace pixelsieve::engine::office
