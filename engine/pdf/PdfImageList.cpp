#include "engine/pdf/PdfImageList.h"

#include <algorithm>

namespace pixelsieve::engine {

namespace {

// C++ exceptions must not unwind through MuPDF's error frames: turn them into MuPDF errors.
void append(fz_context* ctx, std::vector<int>& list, int value)
{
    bool appended = true;
    try {
        list.push_back(value);
    } catch (...) {
        appended = false;
    }
    if (!appended)
        fz_throw(ctx, FZ_ERROR_MEMORY, "画像を一覧する途中でメモリが足りなくなりました");
}

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

void gather_images(fz_context* ctx, pdf_obj* xobjects, std::vector<int>& xrefs)
{
    const int count = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < count; ++i) {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_is_dict(ctx, xobject))
            continue;
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Image)))
            continue;
        append(ctx, xrefs, pdf_to_num(ctx, xobject));
    }
}

// `entered` holds the XObjects descended into so far on this page: each is entered once,
// which ends cycles and keeps forms that reuse forms from multiplying the work. A resource
// dictionary met again on the way down is skipped. PyMuPDF 1.21.1 also gives up on the
// remaining XObjects of a level once it meets an entered one again, losing their images;
// those are listed here.
void scan_resources(fz_context* ctx, pdf_obj* resources, std::vector<int>& xrefs,
                    std::vector<int>& entered)
{
    if (pdf_mark_obj(ctx, resources))
        return;
    fz_try(ctx)
    {
        pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
        gather_images(ctx, xobjects, xrefs);
        const int count = pdf_dict_len(ctx, xobjects);
        for (int i = 0; i < count; ++i) {
            pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
            pdf_obj* inner = pdf_dict_get(ctx, xobject, PDF_NAME(Resources));
            const int number = pdf_is_stream(ctx, xobject) ? pdf_to_num(ctx, xobject) : 0;
            if (inner && !contains(entered, number)) {
                append(ctx, entered, number);
                scan_resources(ctx, inner, xrefs, entered);
            }
        }
    }
    fz_always(ctx)
    {
        pdf_unmark_obj(ctx, resources);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

bool scan_page(fz_context* ctx, pdf_document* doc, PdfPageCursor& pages, int page_index,
               std::vector<int>& xrefs, std::vector<int>& entered, std::string& error)
{
    fz_try(ctx)
    {
        pdf_obj* page = pages.lookup(doc, page_index);
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        if (resources)
            scan_resources(ctx, resources, xrefs, entered);
    }
    fz_catch(ctx)
    {
        error = fz_caught_message(ctx);
        return false;
    }
    return true;
}

} // namespace

bool list_page_images(fz_context* ctx, pdf_document* doc, PdfPageCursor& pages, int page_index,
                      std::vector<int>& xrefs, std::string& error)
{
    std::vector<int> entered;
    return scan_page(ctx, doc, pages, page_index, xrefs, entered, error);
}

} // namespace pixelsieve::engine
