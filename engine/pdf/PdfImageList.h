#pragma once
// The images one page of a PDF document uses.

#include <string>
#include <vector>

#include <mupdf/pdf.h>

#include "engine/pdf/PdfPageTree.h"

namespace pixelsieve::engine {

// Appends to `xrefs` the object numbers of the images that page `page_index` (from 0) uses,
// as PyMuPDF 1.21.1's Page.get_images() lists them: the /Image entries of the page's inherited
// /Resources /XObject in dictionary order, then depth-first those of every XObject with
// /Resources of its own, each XObject entered once per page. An image reached twice is listed
// twice; inline images and soft masks are not listed. The page is looked up through `pages`
// (whose context is `ctx`), which is quick page after page. Returns false with `error` set
// when the page can't be looked up or its resources can't be read.
bool list_page_images(fz_context* ctx, pdf_document* doc, PdfPageCursor& pages, int page_index,
                      std::vector<int>& xrefs, std::string& error);

} // namespace pixelsieve::engine
