#pragma once
// Where the binary Word, Excel and PowerPoint formats keep their pictures, walked in store
// order out of a compound file.

#include <string>

#include "engine/legacy/CompoundFile.h"
#include "engine/legacy/OfficeArtBlip.h"

namespace pixelsieve::engine::legacy {

struct LegacyPictures {
    enum class Outcome {
        done,      // every picture passed to the sink (perhaps none)
        damaged,   // no Word, Excel or PowerPoint document, or a broken one
        encrypted, // protected by a password
        failed,    // the sink or reading the file failed; `reason` says why
    };
    Outcome outcome = Outcome::done;
    std::string reason;
};

// Passes every picture of the document in `file` to `sink`, in store order: for Word the
// inline pictures of the Data stream in text order, then the floating pictures of the drawing
// store; for Excel the workbook's drawing group store; for PowerPoint the "Pictures" stream.
// The kind is told by the streams the file holds. Never throws except std::bad_alloc.
LegacyPictures read_legacy_pictures(CompoundFile& file, const BlipSink& sink);

} // namespace pixelsieve::engine::legacy
