// JPEG 2000 images decoded on several threads at once, one MuPDF context each: MuPDF's
// openjpeg allocates through one process-wide context guarded by fz_lock, so the contexts
// must share their locks or the threads race (on Windows, where that openjpeg is built in,
// the decodes crashed).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "platform/ThreadGroup.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PdfBuilder.h"

namespace pixelsieve::engine {
namespace {

using test::PdfBuilder;

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> samples;
    std::string error;

    bool operator==(const Decoded&) const = default;
};

struct JpxDocument {
    std::string bytes;
    std::vector<int> images; // object numbers
};

// Each JP2 file twice, as /JPXDecode image streams; the colour space comes from the JP2 header.
JpxDocument jpx_document()
{
    PdfBuilder pdf;
    JpxDocument document;
    const char* names[] = {"gradient-rgb.jp2", "checker-grey.jp2"};
    const int sizes[][2] = {{160, 120}, {96, 128}};
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < 2; ++i) {
            const std::string jp2 =
                test::read_bytes(std::string(PIXELSIEVE_JPX_DATA) + "/" + names[i]);
            EXPECT_FALSE(jp2.empty()) << names[i];
            document.images.push_back(pdf.add_stream(
                "/Type /XObject /Subtype /Image /Width " + std::to_string(sizes[i][0]) +
                    " /Height " + std::to_string(sizes[i][1]) + " /Filter /JPXDecode",
                jp2));
        }
    }
    document.bytes = pdf.build();
    return document;
}

// Image object `number` of `doc`, decoded.
Decoded decode_one(fz_context* ctx, pdf_document* doc, int number)
{
    Decoded decoded;
    pdf_obj* object = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_var(object);
    fz_var(image);
    fz_var(pixmap);
    fz_try(ctx)
    {
        object = pdf_new_indirect(ctx, doc, number, 0);
        image = pdf_load_image(ctx, doc, object);
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        decoded.width = pixmap->w;
        decoded.height = pixmap->h;
        decoded.components = pixmap->n;
        for (int y = 0; y < pixmap->h; ++y) {
            const unsigned char* row = pixmap->samples + std::ptrdiff_t(y) * pixmap->stride;
            decoded.samples.insert(decoded.samples.end(), row,
                                   row + std::ptrdiff_t(pixmap->w) * pixmap->n);
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        decoded.error = fz_caught_message(ctx);
    }
    return decoded;
}

// Every image of `document` decoded `rounds` times through a context of this thread, the
// decoded pixmaps dropped from the store in between so that each round decodes again.
std::vector<Decoded> decode_all(const JpxDocument& document, int rounds)
{
    MupdfContext mupdf(std::size_t{256} << 20);
    fz_context* ctx = mupdf.get();
    std::vector<Decoded> results;
    if (!ctx) {
        results.push_back(Decoded{0, 0, 0, {}, "no MuPDF context"});
        return results;
    }
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(document.bytes.data()),
                                document.bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        results.push_back(Decoded{0, 0, 0, {}, fz_caught_message(ctx)});
    }
    for (int round = 0; doc && round < rounds; ++round) {
        for (const int number : document.images)
            results.push_back(decode_one(ctx, doc, number));
        mupdf.empty_cache();
    }
    if (doc)
        pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    return results;
}

TEST(PdfJpxThreads, EveryThreadDecodesWhatOneThreadDecodes)
{
    const JpxDocument document = jpx_document();
    constexpr int rounds = 6;
    const std::vector<Decoded> alone = decode_all(document, 1);
    ASSERT_EQ(alone.size(), document.images.size());
    const int expected[][3] = {{160, 120, 3}, {96, 128, 1}, {160, 120, 3}, {96, 128, 1}};
    for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(alone[i].error, "") << "image " << i;
        EXPECT_EQ(alone[i].width, expected[i][0]) << "image " << i;
        EXPECT_EQ(alone[i].height, expected[i][1]) << "image " << i;
        EXPECT_EQ(alone[i].components, expected[i][2]) << "image " << i;
    }

    constexpr int thread_count = 8;
    std::vector<std::vector<Decoded>> per_thread(thread_count);
    std::atomic<int> ready{0};
    {
        platform::ThreadGroup threads;
        for (int t = 0; t < thread_count; ++t) {
            ASSERT_TRUE(threads.start([&, t] {
                // All start decoding together, so that the decodes overlap.
                ready.fetch_add(1);
                while (ready.load() < thread_count) {
                }
                per_thread[std::size_t(t)] = decode_all(document, rounds);
            }));
        }
        threads.join_all();
    }
    for (int t = 0; t < thread_count; ++t) {
        const auto& results = per_thread[std::size_t(t)];
        ASSERT_EQ(results.size(), alone.size() * rounds) << "thread " << t;
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_TRUE(results[i] == alone[i % alone.size()])
                << "thread " << t << ", decode " << i << ": " << results[i].error;
    }
}

} // namespace
} // namespace pixelsieve::engine
