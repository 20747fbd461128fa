// Pages looked up in order through PdfPageCursor against MuPDF's own lookup from the root,
// page by page, on sound and broken page trees.

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "engine/pdf/PdfPageTree.h"
#include "tests/support/PdfBuilder.h"

namespace pixelsieve::engine {
namespace {

using test::PdfBuilder;
using test::ref;

// What one lookup gave: the page object, or MuPDF's message.
struct Found {
    // Null unless the lookup succeeded. Nothing here drops it, so it may be used only while its
    // Document is alive.
    pdf_obj* page = nullptr;
    std::string error;
    // Compares the address of the page object, not its contents: two different pages with equal
    // dictionaries still count as different, so a lookup that is off by one can't pass.
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& found, std::ostream* os)
{
    *os << (found.error.empty()
                ? "page " + std::to_string(reinterpret_cast<std::uintptr_t>(found.page))
                : "error: " + found.error);
}

Found mupdf_lookup(fz_context* ctx, pdf_document* doc, int index)
{
    Found found;
    fz_try(ctx)
    {
        found.page = pdf_lookup_page_obj(ctx, doc, index);
    }
    fz_catch(ctx)
    {
        // The text is copied into the string because the context reuses its message buffer for the
        // next error. `page` stays null here, since a throw leaves the assignment undone.
        found.error = fz_caught_message(ctx);
    }
    return found;
}

Found cursor_lookup(fz_context* ctx, PdfPageCursor& cursor, pdf_document* doc, int index)
{
    Found found;
    fz_try(ctx)
    {
        // The cursor is passed by reference and used again by the next call, so what it remembers
        // of one lookup, failed ones included, is part of what the next one tests.
        found.page = cursor.lookup(doc, index);
    }
    fz_catch(ctx)
    {
        found.error = fz_caught_message(ctx);
    }
    return found;
}

// An open document made from a builder's bytes.
class Document {
  public:
    // Keeps its own copy of the bytes, because fz_open_memory reads from the caller's buffer
    // without copying and the document loads objects from it later. A file that can't be opened
    // leaves doc() null instead of throwing, so tests must check it first.
    explicit Document(const std::string& bytes) : mupdf_(std::size_t{256} << 20), bytes_(bytes)
    {
        fz_context* ctx = mupdf_.get();
        fz_stream* stream = nullptr;
        // The stream is set inside fz_try and read in fz_always; without fz_var its value could be
        // lost in the jump that an error makes.
        fz_var(stream);
        fz_try(ctx)
        {
            stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes_.data()),
                                    bytes_.size());
            doc_ = pdf_open_document_with_stream(ctx, stream);
        }
        fz_always(ctx)
        {
            // Dropped on success too: the document holds its own reference to the stream. Null is
            // accepted if opening the stream failed.
            fz_drop_stream(ctx, stream);
        }
        fz_catch(ctx)
        {
            doc_ = nullptr;
        }
    }
    ~Document()
    {
        // Runs before the members are destroyed, so the context and the bytes that the document
        // needs are still there.
        if (doc_)
            pdf_drop_document(mupdf_.get(), doc_);
    }
    fz_context* ctx() const { return mupdf_.get(); }
    pdf_document* doc() const { return doc_; }

  private:
    MupdfContext mupdf_;
    std::string bytes_;
    pdf_document* doc_ = nullptr;
};

struct TreeCase {
    const char* name;
    // Builds the page tree and returns the file.
    std::function<std::string(PdfBuilder&)> build;
    // Set above the number of real pages, as 8 for the six flat ones, so that the errors past the
    // end are compared as well.
    int lookups; // pages looked up, from 0
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Only adds the object. It becomes part of the tree once node() lists it, which is why the
// parent's number has to be reserved beforehand.
int page(PdfBuilder& pdf, int parent)
{
    return pdf.add("<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 10 10] >>");
}

// Keeps the given order, which is the page order. An empty vector gives "[ ]".
std::string kids(const std::vector<int>& objects)
{
    std::string list;
    for (const int object : objects)
        list += ref(object) + " ";
    return "[ " + list + "]";
}

// Writes a node into a number reserved earlier, so kids can name it as /Parent before it exists.
// `count` is the whole entry as text, so a case can give a wrong number or, with "", no /Count at
// all.
void node(PdfBuilder& pdf, int number, const std::vector<int>& children, const std::string& count)
{
    pdf.set(number, "<< /Type /Pages /Kids " + kids(children) + " " + count + " >>");
}

class PdfPageTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(PdfPageTree, FindsWhatMupdfFindsPageByPage)
{
    PdfBuilder pdf;
    Document document(GetParam().build(pdf));
    ASSERT_NE(document.doc(), nullptr);
    fz_context* ctx = document.ctx();
    PdfPageCursor cursor(ctx);
    int found_pages = 0;
    for (int index = 0; index < GetParam().lookups; ++index) {
        const Found expected = mupdf_lookup(ctx, document.doc(), index);
        EXPECT_EQ(cursor_lookup(ctx, cursor, document.doc(), index), expected) << "page " << index;
        // Adds 1 for a page and 0 for an error.
        found_pages += expected.error.empty();
    }
    // Out of order, the cursor walks from the root again.
    for (const int index : {GetParam().lookups - 1, 0, 2, 1}) {
        // For 8 lookups the order is 7, 0, 2, 1: past the end, back to the start after that error,
        // over page 1, and one step back.
        EXPECT_EQ(cursor_lookup(ctx, cursor, document.doc(), index),
                  mupdf_lookup(ctx, document.doc(), index))
            << "page " << index << " out of order";
    }
    // Equal errors count as agreement above, so a tree on which each lookup fails alike would pass
    // without this check.
    EXPECT_GT(found_pages, 0) << "the tree holds pages";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PdfPageTree,
    ::testing::Values(
        TreeCase{"flat",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     std::vector<int> pages;
                     for (int i = 0; i < 6; ++i)
                         pages.push_back(page(pdf, root));
                     node(pdf, root, pages, "/Count 6");
                     return pdf.build_with_page_tree(root);
                 },
                 8},
        TreeCase{"nested",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int a = pdf.reserve();
                     const int b = pdf.reserve();
                     const int c = pdf.reserve();
                     node(pdf, a, {page(pdf, a), page(pdf, a)}, "/Count 2");
                     node(pdf, c, {page(pdf, c), page(pdf, c)}, "/Count 2");
                     node(pdf, b, {c, page(pdf, b)}, "/Count 3");
                     // In page order a holds 0 and 1, the root's own page is 2, c holds 3 and 4,
                     // and b's page is 5. Going from 4 to 5 climbs out of c, and 6 and 7 lie past
                     // the end.
                     node(pdf, root, {a, page(pdf, root), b}, "/Count 6");
                     return pdf.build_with_page_tree(root);
                 },
                 8},
        TreeCase{"counts too small, too large, missing and negative",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int small = pdf.reserve();
                     const int missing = pdf.reserve();
                     const int negative = pdf.reserve();
                     const int large = pdf.reserve();
                     node(pdf, small, {page(pdf, small), page(pdf, small), page(pdf, small)},
                          "/Count 1");
                     node(pdf, missing, {page(pdf, missing)}, "");
                     node(pdf, negative, {page(pdf, negative), page(pdf, negative)}, "/Count -2");
                     node(pdf, large, {page(pdf, large), page(pdf, large)}, "/Count 5");
                     // The tree holds 3 + 1 + 1 + 2 + 1 + 2 = 10 pages, while the kids' own
                     // counts, with 1 for each direct page and 0 for the missing one, add up to 1
                     // + 1 + 0 - 2 + 1 + 5 = 6. The root's 9 agrees with neither.
                     node(pdf, root,
                          {small, page(pdf, root), missing, negative, page(pdf, root), large},
                          "/Count 9");
                     return pdf.build_with_page_tree(root);
                 },
                 12},
        TreeCase{"nodes and pages without /Type, objects that are no pages",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int untyped = pdf.reserve();
                     pdf.set(untyped,
                             "<< /Kids " +
                                 kids({pdf.add("<< /MediaBox [0 0 1 1] >>"), page(pdf, untyped)}) +
                                 " /Count 2 >>");
                     const int font = pdf.add("<< /Type /Font /Subtype /Type1 >>");
                     // No object 999 is added, so that kid is a dangling reference. The count of 5
                     // takes the font and the dangling kid as one page each: 2 + 1 + 1 + 1.
                     node(pdf, root, {untyped, font, 999, page(pdf, root)}, "/Count 5");
                     return pdf.build_with_page_tree(root);
                 },
                 7},
        TreeCase{"a node shown twice is no cycle",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int shared = pdf.reserve();
                     node(pdf, shared, {page(pdf, shared), page(pdf, shared)}, "/Count 2");
                     // Pages 3 and 4 are the same objects as 0 and 1. A cycle check must look only
                     // at the nodes above the current one; one that remembered each node visited
                     // would refuse the second `shared`.
                     node(pdf, root, {shared, page(pdf, root), shared}, "/Count 5");
                     return pdf.build_with_page_tree(root);
                 },
                 7},
        TreeCase{"a cycle",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int a = pdf.reserve();
                     const int b = pdf.reserve();
                     node(pdf, a, {page(pdf, a), b}, "/Count 4");
                     node(pdf, b, {page(pdf, b), a}, "/Count 3");
                     // Pages 0, 1 and 2 come from the root, a and b; after them b leads back to a.
                     // By a's count of 4, the root's last page stands at index 5, behind the
                     // cycle.
                     node(pdf, root, {page(pdf, root), a, page(pdf, root)}, "/Count 6");
                     return pdf.build_with_page_tree(root);
                 },
                 8},
        TreeCase{"an empty node",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int empty = pdf.add("<< /Type /Pages /Kids [] /Count 2 >>");
                     // By the counts, indexes 1 and 2 fall into the node without kids and index 3
                     // on the last page.
                     node(pdf, root, {page(pdf, root), empty, page(pdf, root)}, "/Count 4");
                     return pdf.build_with_page_tree(root);
                 },
                 6},
        TreeCase{"a count that overflows",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     const int huge = pdf.reserve();
                     // The lowest 32-bit int: subtracting it from index 1 would give 2147483649,
                     // above the largest int, 2147483647.
                     node(pdf, huge, {page(pdf, huge)}, "/Count -2147483648");
                     node(pdf, root, {page(pdf, root), huge, page(pdf, root), page(pdf, root)},
                          "/Count 4");
                     return pdf.build_with_page_tree(root);
                 },
                 6},
        TreeCase{"a billion pages claimed",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     // Fits a 32-bit int, unlike sums in the case above. Sizing a buffer or a loop
                     // by it would cost far more than the two pages that exist.
                     node(pdf, root, {page(pdf, root), page(pdf, root)}, "/Count 1000000000");
                     return pdf.build_with_page_tree(root);
                 },
                 5},
        TreeCase{"a deep chain",
                 [](PdfBuilder& pdf) {
                     const int root = pdf.reserve();
                     int parent = root;
                     for (int depth = 0; depth < 300; ++depth) {
                         const int child = pdf.reserve();
                         // Each level holds one page and then the next node, so page n lies n
                         // levels down. The last node adds page 300, and lookups 301 to 304 run
                         // past the end.
                         node(pdf, parent, {page(pdf, parent), child}, "/Count 1000");
                         parent = child;
                     }
                     node(pdf, parent, {page(pdf, parent)}, "/Count 1");
                     return pdf.build_with_page_tree(root);
                 },
                 305}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "a cycle"
        // becomes "a_cycle". Two names must not become equal this way.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A chain of nodes far deeper than any real tree, each the only kid of the one above, with one
// page at its bottom, or a cycle back to its top: the cursor's own, without MuPDF's lookup,
// which checks each node against the whole way down.
struct ChainCase {
    const char* name;
    bool cycle;
};

class PdfPageCursorChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PdfPageCursorChain, FindsTheBottomOrTheCycle)
{
    // At this depth, a call per level could exhaust the stack, and comparing each node with all
    // those above it would take about 5 billion steps.
    constexpr int kDepth = 100'000;
    PdfBuilder pdf;
    const int root = pdf.reserve();
    int parent = root;
    for (int depth = 0; depth < kDepth; ++depth) {
        const int child = pdf.reserve();
        node(pdf, parent, {child}, "/Count 1");
        parent = child;
    }
    if (GetParam().cycle)
        node(pdf, parent, {root}, "/Count 1");
    // In the cycle case there is no page, and the 0 isn't used. The loop only reserved the last
    // node, so one of the two branches has to write it.
    const int bottom = GetParam().cycle ? 0 : page(pdf, parent);
    if (!GetParam().cycle)
        node(pdf, parent, {bottom}, "/Count 1");
    Document document(pdf.build_with_page_tree(root));
    ASSERT_NE(document.doc(), nullptr);
    PdfPageCursor cursor(document.ctx());

    const Found found = cursor_lookup(document.ctx(), cursor, document.doc(), 0);

    if (GetParam().cycle) {
        EXPECT_EQ(found.error, "cycle in page tree");
    } else {
        // Stops here on an error, since the page would be null. There is no second lookup to
        // compare pointers with, so the object number identifies the page.
        ASSERT_EQ(found.error, "");
        EXPECT_EQ(pdf_to_num(document.ctx(), found.page), bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, PdfPageCursorChain,
                         ::testing::Values(ChainCase{"deep_chain", false},
                                           ChainCase{"deep_chain_back_to_its_top", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pixelsieve::engine
