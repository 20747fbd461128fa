#pragma once
// Where a page draws its images, as MuPDF's interpreter tells a device that records them.

#include <unordered_map>
#include <vector>

#include <mupdf/pdf.h>

#include "engine/PictureLedger.h"

namespace pixelsieve::engine {

// For each of `xrefs` that page `page_index` (from 0) draws, every place it is drawn, in
// drawing order: its bounding box on the page in points from the top left corner, after the
// page's rotation; the first few thousand draws of the page. An object the page does not
// draw, or one that can't be matched to what was drawn, is absent; a page that fails to run
// gives what was drawn before. Never throws.
std::unordered_map<int, std::vector<PicturePlacement>>
pdf_image_placements(fz_context* ctx, pdf_document* doc, int page_index,
                     const std::vector<int>& xrefs);

} // namespace pixelsieve::engine
