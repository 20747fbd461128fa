#pragma once
// The unpacking of a whole Office package on a few threads.

#include <filesystem>

#include "engine/office/EntryPlan.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

// Unpacks every entry of `plan` on up to `threads` threads (4 at most), each but the calling
// one with `document` opened anew (libzip reads one archive from one thread at a time). True
// when every entry succeeded; false when any failed, when the package is too small to be
// worth it, or when the entries' order matters: the caller then unpacks in entry order.
bool unpack_in_parallel(const std::filesystem::path& document, const ZipArchive& archive,
                        const EntryPlan& plan, int threads);

} // namespace pixelsieve::engine::office
