#pragma once
// The unpacking of a whole Office package on a few threads.

#include <filesystem>

#include "engine/LogSink.h"
#include "engine/office/EntryPlan.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

enum class ParallelUnpack {
    done,             // every entry succeeded
    in_order,         // an entry failed, the package is too small to be worth it, or the
                      // entries' order matters: the caller unpacks in entry order
    document_changed, // `document` is no longer the file `archive` reads
};

// Unpacks every entry of `plan` on up to `threads` threads (4 at most: the calling one and
// helpers on the run's TaskPool, or on a pool of their own when there is none), each but the
// calling one with `document` opened anew (libzip reads one archive from one thread at a time) and
// refused unless it is still the file that `archive` reads. `progress`, when given, hears
// the share of the entries begun (document_progress).
ParallelUnpack unpack_in_parallel(const std::filesystem::path& document, const ZipArchive& archive,
                                  const EntryPlan& plan, int threads, LogSink* progress = nullptr);

} // namespace pixelsieve::engine::office
