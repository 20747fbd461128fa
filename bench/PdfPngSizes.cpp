// The PNGs that PDF images are exported as, deflated by MuPDF's writer (zlib level 6) and by
// PngRowWriter at every libdeflate level with each row filtering (none, adaptive, chosen):
//   pdf_png_sizes [--levels FIRST LAST] <document>...
// Prints one line per image exported as PNG: document, object, width, height, channels, then
// size and milliseconds for zlib 6, and for each of none/adaptive/chosen x levels 1 to 12.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "engine/image/PngRowWriter.h"
#include "engine/pdf/PdfDocumentHandle.h"
#include "engine/pdf/PdfImageExport.h"
#include "engine/pdf/PdfImageList.h"
#include "engine/pdf/PdfImagePng.h"
#include "engine/pdf/PdfPageTree.h"
#include "platform/ProcessSetUp.h"
#include "platform/Utf8Path.h"

namespace {

using namespace pixelsieve;
using namespace pixelsieve::engine;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Pictures above this many samples are left out (hugemono.pdf's 1.2 GB).
constexpr std::uint64_t kMostSamples = std::uint64_t{200} << 20;

int first_level = 1;
int last_level = 12;

void measure(MupdfContext& mupdf, pdf_document* doc, int xref, const std::string& name)
{
    fz_context* ctx = mupdf.get();
    ExportedImage exported;
    std::string error;
    if (declared_pixels(ctx, doc, xref) * 4 > kMostSamples ||
        !export_image(mupdf, doc, xref, exported, error) || exported.extension != "png")
        return;
    fz_image* image = nullptr;
    pdf_obj* object = nullptr;
    fz_buffer* buffer = nullptr;
    DecodedPixels pixels;
    double reference_ms = 0;
    std::size_t reference_size = 0;
    fz_var(image);
    fz_var(object);
    fz_var(buffer);
    fz_var(reference_ms);
    fz_var(reference_size);
    fz_try(ctx)
    {
        object = pdf_new_indirect(ctx, doc, xref, 0);
        image = pdf_load_image(ctx, doc, object);
        PngDestination to;
        to.pixels = &pixels;
        write_image_png(ctx, image, to, true);
        fz_empty_store(ctx);
        buffer = fz_new_buffer(ctx, 1024);
        const auto start = Clock::now();
        write_image_png(ctx, image, PngDestination{buffer, nullptr, ""}, true, 0,
                        PngDeflater::mupdf_zlib);
        reference_ms = ms_since(start);
        reference_size = fz_buffer_storage(ctx, buffer, nullptr);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        return;
    }
    if (pixels.width == 0)
        return;
    std::printf("%s\t%d\t%d\t%d\t%d\t%zu\t%.2f", name.c_str(), xref, pixels.width, pixels.height,
                pixels.channels, reference_size, reference_ms);
    const std::size_t row = std::size_t(pixels.width) * pixels.channels;
    for (const auto filters : {PngRowWriter::Filters::none, PngRowWriter::Filters::adaptive,
                               PngRowWriter::Filters::chosen})
        for (int level = first_level; level <= last_level; ++level) {
            std::size_t size = 0;
            PngRowWriter writer({pixels.width, pixels.height, pixels.channels,
                                 pixels.x_pixels_per_metre, pixels.y_pixels_per_metre},
                                [&size](const unsigned char*, std::size_t n) {
                                    size += n;
                                    return true;
                                });
            writer.set_level(level);
            writer.set_filters(filters);
            const auto start = Clock::now();
            const bool ok =
                writer.add_rows(pixels.samples.data(), row, pixels.height) && writer.finish();
            std::printf("\t%zu\t%.2f", ok ? size : 0, ms_since(start));
        }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    platform::set_up_process();
    int i = 1;
    if (argc > 3 && std::string(argv[1]) == "--levels") {
        first_level = std::atoi(argv[2]);
        last_level = std::atoi(argv[3]);
        i = 4;
    }
    for (; i < argc; ++i) {
        MupdfContext mupdf(std::size_t{1536} << 20);
        std::string error;
        PdfDocumentHandle doc =
            PdfDocumentHandle::open(mupdf.get(), platform::from_utf8(argv[i]), error);
        if (!doc)
            continue;
        std::set<int> seen;
        {
            PdfPageCursor pages(mupdf.get());
            int count = 0;
            fz_var(count);
            fz_try(mupdf.get())
            {
                count = pdf_count_pages(mupdf.get(), doc.get());
            }
            fz_catch(mupdf.get())
            {
                count = 0;
            }
            const std::string name = platform::to_utf8(platform::from_utf8(argv[i]).filename());
            for (int page = 0; page < count; ++page) {
                std::vector<int> xrefs;
                if (!list_page_images(mupdf.get(), doc.get(), pages, page, xrefs, error))
                    break;
                for (const int xref : xrefs)
                    if (seen.insert(xref).second)
                        measure(mupdf, doc.get(), xref, name);
            }
        }
    }
    return 0;
}
