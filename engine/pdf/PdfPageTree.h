#pragma once
// The pages of a PDF document looked up in order without walking the page tree from its root
// for each one.

#include <unordered_set>
#include <vector>

#include <mupdf/pdf.h>

namespace pixelsieve::engine {

class PdfPageCursor {
  public:
    // `ctx` must outlive the cursor; the cursor must go before the documents it looked into.
    explicit PdfPageCursor(fz_context* ctx) : ctx_(ctx) {}
    ~PdfPageCursor() { reset(); }
    PdfPageCursor(const PdfPageCursor&) = delete;
    PdfPageCursor& operator=(const PdfPageCursor&) = delete;

    // The page object of page `index` (from 0) of `doc`, exactly as pdf_lookup_page_obj finds
    // it, with the same errors (thrown as MuPDF errors: call inside fz_try). Each call for the
    // page after the last one resumes where that one stopped, so that going through a
    // document page by page costs one walk of the tree; any other call walks from the root.
    pdf_obj* lookup(pdf_document* doc, int index);

  private:
    // One page tree node on the way from the root to the last page found.
    struct Frame {
        pdf_obj* node = nullptr; // kept
        pdf_obj* kids = nullptr;
        int count = 0; // kids
        int kid = 0;   // where the last lookup stopped
        int skip = 0;  // MuPDF's skip count on reaching `kid` then
    };

    void reset();
    void truncate(std::size_t depth);
    void push(pdf_obj* node, int skip); // checks the node as MuPDF does on its way down
    pdf_obj* walk(int index);

    fz_context* ctx_;
    pdf_document* doc_ = nullptr;
    int repairs_ = 0;      // the document's repair_attempted when the path was made
    int last_index_ = -1;  // the page the path leads to
    bool wrapped_ = false; // a skip count overflowed: every lookup walks from the root
    std::vector<Frame> path_;
    // The object numbers on the path, so that a deep tree is checked for cycles in time
    // proportional to its nodes, not to their square.
    std::unordered_set<int> on_path_;
};

} // namespace pixelsieve::engine
