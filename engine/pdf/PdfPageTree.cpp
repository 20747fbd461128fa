#include "engine/pdf/PdfPageTree.h"

#include <climits>
#include <cstdint>

namespace pixelsieve::engine {

namespace {

// MuPDF's `*skip -= n` on ints, wrapping as the machine does; false when it wrapped.
bool subtract(int& skip, int n)
{
    const std::int64_t exact = static_cast<std::int64_t>(skip) - n;
    skip = static_cast<int>(static_cast<std::uint32_t>(skip) - static_cast<std::uint32_t>(n));
    return exact == skip;
}

// How pdf_lookup_page_loc tells an intermediate node from a page.
bool is_tree_node(fz_context* ctx, pdf_obj* kid, pdf_obj* type)
{
    return type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) &&
                      !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

} // namespace

void PdfPageCursor::reset()
{
    truncate(0);
    last_index_ = -1;
}

void PdfPageCursor::truncate(std::size_t depth)
{
    while (path_.size() > depth) {
        on_path_.erase(pdf_to_num(ctx_, path_.back().node));
        pdf_drop_obj(ctx_, path_.back().node);
        path_.pop_back();
    }
}

void PdfPageCursor::push(pdf_obj* node, int skip)
{
    pdf_obj* kids = pdf_dict_get(ctx_, node, PDF_NAME(Kids));
    const int count = pdf_array_len(ctx_, kids);
    if (count == 0)
        fz_throw(ctx_, FZ_ERROR_GENERIC, "malformed page tree");
    // The same check as MuPDF's mark list on the way down.
    const int number = pdf_to_num(ctx_, node);
    if (number > 0 && on_path_.count(number) != 0)
        fz_throw(ctx_, FZ_ERROR_GENERIC, "cycle in page tree");
    bool pushed = true;
    try {
        // Room first: nothing can fail once the node is kept.
        if (path_.size() == path_.capacity())
            path_.reserve(path_.size() * 2 + 8);
        if (number > 0)
            on_path_.insert(number);
        path_.push_back(Frame{pdf_keep_obj(ctx_, node), kids, count, 0, skip});
    } catch (...) {
        pushed = false;
    }
    if (!pushed) {
        if (number > 0)
            on_path_.erase(number);
        fz_throw(ctx_, FZ_ERROR_MEMORY, "out of memory while walking the page tree");
    }
}

// pdf_lookup_page_loc_imp, resumable: each frame keeps the kid it stopped at and the skip
// left there. The next page never stops at an earlier kid (a kid passed over for one page is
// passed over for the next), so its scan goes on from there with one more to skip.
pdf_obj* PdfPageCursor::walk(int index)
{
    for (std::size_t depth = 0;; ++depth) {
        const int start = path_[depth].kid;
        int skip = path_[depth].skip;
        bool descended = false;
        for (int i = start; i < path_[depth].count && !descended; ++i) {
            pdf_obj* kid = pdf_array_get(ctx_, path_[depth].kids, i);
            pdf_obj* type = pdf_dict_get(ctx_, kid, PDF_NAME(Type));
            if (is_tree_node(ctx_, kid, type)) {
                const int count = pdf_dict_get_int(ctx_, kid, PDF_NAME(Count));
                if (skip < count) {
                    path_[depth].kid = i;
                    path_[depth].skip = skip;
                    // The same kid as last time: its frame has the skip already.
                    if (i != start || depth + 1 == path_.size()) {
                        truncate(depth + 1);
                        push(kid, skip);
                    }
                    descended = true;
                } else {
                    wrapped_ |= !subtract(skip, count);
                }
            } else {
                if (type ? !pdf_name_eq(ctx_, type, PDF_NAME(Page))
                         : !pdf_dict_get(ctx_, kid, PDF_NAME(MediaBox)))
                    fz_warn(ctx_, "non-page object in page tree (%s)", pdf_to_name(ctx_, type));
                if (skip == 0) {
                    path_[depth].kid = i;
                    path_[depth].skip = 0;
                    truncate(depth + 1);
                    return kid;
                }
                wrapped_ |= !subtract(skip, 1);
            }
        }
        if (!descended)
            fz_throw(ctx_, FZ_ERROR_GENERIC, "cannot find page %d in page tree", index + 1);
    }
}

pdf_obj* PdfPageCursor::lookup(pdf_document* doc, int index)
{
    // A lookup that reads objects anew (a repair of the document) is done again in the
    // repaired document; MuPDF repairs a document once.
    for (int attempt = 0;; ++attempt) {
        bool resume = doc == doc_ && index == last_index_ + 1 && last_index_ >= 0 && !wrapped_ &&
                      pdf_was_repaired(ctx_, doc) == repairs_;
        for (const Frame& frame : path_)
            resume = resume && frame.skip < INT_MAX;
        // A failure below leaves the path half made: the next lookup starts afresh.
        last_index_ = -1;
        if (resume) {
            for (Frame& frame : path_)
                ++frame.skip;
        } else {
            reset();
            doc_ = doc;
            repairs_ = pdf_was_repaired(ctx_, doc);
            wrapped_ = false;
            pdf_obj* root = pdf_dict_get(ctx_, pdf_trailer(ctx_, doc), PDF_NAME(Root));
            pdf_obj* node = pdf_dict_get(ctx_, root, PDF_NAME(Pages));
            if (!node)
                fz_throw(ctx_, FZ_ERROR_GENERIC, "cannot find page tree");
            push(node, index);
        }
        pdf_obj* page = walk(index);
        if (pdf_was_repaired(ctx_, doc) == repairs_ || attempt > 0) {
            repairs_ = pdf_was_repaired(ctx_, doc);
            last_index_ = index;
            return page;
        }
        reset();
    }
}

} // namespace pixelsieve::engine
