// A PDF image that MuPDF decodes goes to the converter as pixels, not as a PNG written and read
// back: the converted files must be byte for byte those of the file path, which this test
// takes step by step (extraction without conversion, then each file converted as the
// extraction converts it, a rendition beside the pictures whose file alone shows other
// colours), for made documents and corpus ones, on 1 and 4 threads.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mupdf/pdf.h>

#include "engine/FileNames.h"
#include "engine/MupdfContext.h"
#include "engine/image/ImageConversion.h"
#include "engine/pdf/PdfDocumentHandle.h"
#include "engine/pdf/PdfExtraction.h"
#include "engine/pdf/PdfImageExport.h"
#include "engine/pdf/PdfImageList.h"
#include "engine/pdf/PdfPageTree.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;

// A smooth row of `width` x `components` samples, so that the JPEGs are like pictures.
std::string gradient_row(int y, int width, int components)
{
    std::string row;
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c)
            row += static_cast<char>((x * 7 + y * 3 + c * 50) & 0xFF);
    return row;
}

std::string entries(int width, int height, int bits, const std::string& more)
{
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
           std::to_string(height) + " /BitsPerComponent " + std::to_string(bits) + " " + more;
}

// One page per kind of picture a PDF holds, and the first picture again on a last page.
std::string made_document()
{
    PdfBuilder pdf;
    std::vector<int> images;
    images.push_back(pdf.add_flate_image(120, 90, 8, "/ColorSpace /DeviceRGB",
                                         [](int y) { return gradient_row(y, 120, 3); }));
    images.push_back(pdf.add_flate_image(97, 61, 8, "/ColorSpace /DeviceGray",
                                         [](int y) { return gradient_row(y, 97, 1); }));
    images.push_back(pdf.add_flate_image(64, 40, 8, "/ColorSpace /DeviceCMYK",
                                         [](int y) { return gradient_row(y, 64, 4); }));
    // A colour key: RGBA with transparent pixels, white on JPEG.
    images.push_back(pdf.add_flate_image(50, 44, 8,
                                         "/ColorSpace /DeviceRGB /Mask [0 120 0 255 0 255]",
                                         [](int y) { return gradient_row(y, 50, 3); }));
    images.push_back(
        pdf.add_stream(entries(41, 23, 1, "/ImageMask true"), test::noise_bytes(6 * 23, 5)));
    images.push_back(pdf.add_stream(entries(33, 20, 4,
                                            "/ColorSpace [/Indexed /DeviceRGB 15 <" +
                                                test::ascii_hex(test::noise_bytes(48, 6)) + ">]"),
                                    test::noise_bytes(17 * 20, 7)));
    images.push_back(pdf.add_stream(entries(9, 7, 16, "/ColorSpace /DeviceRGB"),
                                    test::noise_bytes(9 * 7 * 6, 8)));
    // A JPEG whose /Decode inverts it: converted from MuPDF's rendering.
    images.push_back(pdf.add_stream(
        entries(48, 40, 8, "/ColorSpace /DeviceRGB /Filter /DCTDecode /Decode [1 0 1 0 1 0]"),
        test::jpeg_bytes(48, 40, {200, 30, 90})));
    // A plain JPEG, converted from its file.
    images.push_back(pdf.add_jpeg_image(40, 30, test::jpeg_bytes(40, 30, {20, 130, 90})));
    for (const int image : images)
        pdf.add_page_with({image});
    pdf.add_page_with({images[0], images[3]});
    return pdf.build();
}

// name ("img_<page>_<n>.<ext>") -> object number, as the extraction names the images.
std::map<std::string, int> image_objects(const fs::path& document, const fs::path& folder)
{
    std::map<std::string, int> objects;
    MupdfContext mupdf(std::size_t{512} << 20);
    std::string error;
    PdfDocumentHandle doc = PdfDocumentHandle::open(mupdf.get(), document, error);
    if (!doc)
        return objects;
    PdfPageCursor pages(mupdf.get());
    for (const auto& name : test::list_names(folder)) {
        int page = 0, index = 0;
        if (std::sscanf(name.c_str(), "img_%d_%d.", &page, &index) != 2)
            continue;
        std::vector<int> xrefs;
        if (list_page_images(mupdf.get(), doc.get(), pages, page - 1, xrefs, error) && index >= 1 &&
            std::size_t(index) <= xrefs.size())
            objects[name] = xrefs[std::size_t(index) - 1];
    }
    return objects;
}

// The file path: the extraction writes the files, then each is converted from its file, or
// from its rendition where the extraction makes one. Returns the failure lines.
std::vector<std::string> convert_through_files(const fs::path& document, const fs::path& base,
                                               const std::string& format)
{
    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_pdf(document, base, ConversionFormat::none, queue, 1);
    std::vector<std::string> failures;
    if (!result.is_output_folder())
        return failures;
    const fs::path folder = output_folder_for(base, document);
    const std::map<std::string, int> objects = image_objects(document, folder);
    MupdfContext mupdf(std::size_t{512} << 20);
    std::string error;
    PdfDocumentHandle doc = PdfDocumentHandle::open(mupdf.get(), document, error);
    for (const auto& [name, xref] : objects) {
        const fs::path file = folder / platform::from_utf8(name);
        ConversionTask task{file, {}, {}};
        const std::string extension = name.substr(name.rfind('.') + 1);
        if (needs_rendition(mupdf.get(), doc.get(), xref, extension)) {
            task.pixels_from = folder / platform::from_utf8("~" + name + ".pixels.png");
            if (!write_rendition(mupdf, doc.get(), xref, task.pixels_from, error))
                task.pixels_from.clear();
        }
        if (auto failed = convert_image(task, conversion_format_for_setting(format)))
            failures.push_back("  -> " + *failed);
    }
    return failures;
}

std::vector<std::string> log_lines(run::MessageQueue& queue)
{
    std::vector<std::string> lines;
    for (const auto& message : queue.drain())
        if (const auto* log = message.as<run::LogMessage>())
            lines.push_back(log->line);
    return lines;
}

void expect_same_as_through_files(const fs::path& document)
{
    for (const std::string format : {"JPEG", "PNG"}) {
        SCOPED_TRACE(format);
        test::TempDir reference_dir;
        const std::vector<std::string> reference_failures =
            convert_through_files(document, reference_dir.path(), format);
        const auto reference =
            test::snapshot_tree(output_folder_for(reference_dir.path(), document));
        ASSERT_FALSE(reference.empty());
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            test::TempDir dir;
            run::MessageQueue queue;
            const ExtractionResult result = extract_from_pdf(
                document, dir.path(), conversion_format_for_setting(format), queue, threads);
            ASSERT_TRUE(result.is_output_folder()) << result.to_string();
            const auto handed = test::snapshot_tree(output_folder_for(dir.path(), document));
            ASSERT_EQ(handed.size(), reference.size());
            for (const auto& [name, bytes] : reference) {
                const auto found = handed.find(name);
                ASSERT_NE(found, handed.end()) << name;
                EXPECT_TRUE(found->second == bytes) << name << " differs";
            }
            EXPECT_EQ(log_lines(queue), reference_failures);
        }
    }
}

TEST(PdfPixelHandover, MadeDocumentConvertsAsThroughItsFiles)
{
    test::TempDir dir;
    const fs::path document = dir / "変換.pdf";
    test::write_bytes(document, made_document());
    expect_same_as_through_files(document);
}

TEST(PdfPixelHandover, CorpusDocumentsConvertAsThroughTheirFiles)
{
    ASSERT_TRUE(test::corpus_available("pdf"));
    // Colour keys and masks, CMYK JPEGs with renditions, bilevel and grey scans, many small
    // pictures.
    for (const char* name : {"masks.pdf", "cmykjpeg.pdf", "cmyk-image.pdf",
                             "images_1bit_grayscale.pdf", "issue4379.pdf", "test_natural.pdf"}) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const fs::path document = dir / name;
        fs::copy_file(test::corpus_path(std::string("pdf/") + name), document);
        expect_same_as_through_files(document);
    }
}

// A conversion that fails leaves the picture as the extraction writes it without conversion.
TEST(PdfPixelHandover, FailedConversionLeavesThePng)
{
    test::TempDir dir;
    const fs::path document = dir / "doc.pdf";
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_flate_image(30, 20, 8, "/ColorSpace /DeviceRGB",
                                           [](int y) { return gradient_row(y, 30, 3); })});
    test::write_bytes(document, pdf.build());
    run::MessageQueue none_queue;
    ASSERT_TRUE(extract_from_pdf(document, dir / "plain", ConversionFormat::none, none_queue)
                    .is_output_folder());
    const auto plain = test::snapshot_tree(dir / "plain" / "docmedia");

    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_pdf(document, dir.path(), conversion_format_for_setting("GIF"), queue, 1);
    EXPECT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(dir / "docmedia"), plain);
    const auto lines = log_lines(queue);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("  -> 画像変換失敗: img_1_1.png (", 0), 0u) << lines[0];
}

} // namespace
} // namespace pixelsieve::engine
