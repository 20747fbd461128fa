#pragma once
// The pictures a manifest lists, as the package entries to extract.

#include <vector>

#include "engine/office/PackageExtraction.h"
#include "engine/package/PackagePicture.h"

namespace pixelsieve::engine {

// The entries of `listed` pictures, in manifest order; a picture the package lacks is left
// out. A listed picture whose data is encrypted fails the package ("エラー: ..."). Never
// throws except std::bad_alloc.
office::PackagePictures listed_pictures(const std::vector<PackagePicture>& listed,
                                        const std::vector<office::PlannedEntry>& entries);

} // namespace pixelsieve::engine
