#pragma once
// WMF pictures turned into EMF pictures record by record, as Windows plays a WMF into an
// enhanced metafile, so that they draw through the EMF path.

#include <string>
#include <string_view>

namespace pixelsieve::engine {

// An EMF picture, or why a WMF picture gave none.
struct WmfToEmfResult {
    // The EMF picture; empty on failure.
    std::string emf;
    // Why there is no picture; empty on success.
    std::string reason;
};

// Translates the WMF picture in `wmf` (placeable or bare header) into an EMF picture whose size is
// the WMF's own at 96 dpi (placeable bounding box, else window extent); a reason instead when it is
// no WMF or its size is empty or beyond max_metafile_extent. Unknown records are skipped; a record
// that runs past the file ends the picture there. Never throws.
WmfToEmfResult wmf_to_emf(std::string_view wmf);

} // namespace pixelsieve::engine
