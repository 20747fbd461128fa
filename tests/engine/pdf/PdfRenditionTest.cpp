// Converted PDF images show what their page shows: JPEGs whose colours the document describes
// beyond the file (CMYK by Adobe's rule, /Decode) are converted from MuPDF's rendering, while
// the extracted files stay as stored.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;

// A CMYK JPEG stored as YCCK with Adobe's marker (transform 2), its samples as given (0 is no
// ink), the way Illustrator puts them in PDF files.
std::string ycck_jpeg(int width, int height,
                      const std::function<std::array<std::uint8_t, 4>(int, int)>& cmyk)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The standard handler ends the process on an error, so no error has to be handled below.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself and leaves it to the
    // caller to free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Needs in_color_space to be set, as it picks the defaults from it. The calls for colour space
    // and quality must follow, or the defaults would overwrite them: CMYK input would then be
    // stored as CMYK, not YCCK.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto sample = cmyk(x, y);
            std::copy(sample.begin(), sample.end(), row.begin() + x * 4);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Only now are `out` and `size` final. Destroying the compressor doesn't free the buffer, so
    // it is copied into the string and then freed by hand.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return jpeg;
}

// Bands of cyan, magenta, yellow and black ink over a gradient: inverted colours can't pass.
std::array<std::uint8_t, 4> inks(int x, int y)
{
    // Runs from 0 at x = 0 to 255 at x = 47, the last column of a picture 48 wide. Column 48 would
    // give 260 and wrap to 4.
    const auto level = static_cast<std::uint8_t>(x * 255 / 47);
    // Bands are 8 rows high, so a picture of 32 rows shows all four. The last puts black over a
    // light tint of the other inks.
    switch (y / 8) {
    case 0:
        return {level, 0, 0, 0};
    case 1:
        return {0, level, 0, 0};
    case 2:
        return {0, 0, level, 0};
    default:
        return {20, 40, 60, level};
    }
}

// The first image that page 1 of `document` shows, as MuPDF renders it: RGB, 8 bits.
struct Rendering {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Empty when the rendering succeeded; the other fields mean something only then.
    std::string error;
};

// Gives the reference through MuPDF alone, without the extraction under test. It takes the first
// entry of the page's XObject dictionary, so it suits pages whose only XObject is the image.
Rendering mupdf_rendering(const fs::path& document)
{
    Rendering rendering;
    MupdfContext mupdf(std::size_t{256} << 20);
    fz_context* ctx = mupdf.get();
    pdf_document* doc = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_pixmap* rgb = nullptr;
    // These four are set inside fz_try and dropped in fz_always, so their values must survive the
    // jump that an error makes.
    fz_var(doc);
    fz_var(image);
    fz_var(pixmap);
    fz_var(rgb);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, platform::to_utf8(document).c_str());
        // The page, the resources and the dictionary are borrowed from the document and must not
        // be dropped.
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
        image = pdf_load_image(ctx, doc, pdf_dict_get_val(ctx, xobjects, 0));
        // With no area and no matrix given, the image is decoded whole and at full size.
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        // The last argument drops alpha, so each pixel has exactly three samples, as the copy
        // below expects.
        rgb = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr,
                                fz_default_color_params, 0);
        rendering.width = rgb->w;
        rendering.height = rgb->h;
        // Copied row by row, because a row in the pixmap may be longer than its w * 3 samples. The
        // result has no gaps.
        for (int y = 0; y < rgb->h; ++y)
            rendering.rgb.insert(rendering.rgb.end(), rgb->samples + y * rgb->stride,
                                 rgb->samples + y * rgb->stride + rgb->w * 3);
    }
    fz_always(ctx)
    {
        // All of these accept null, so this also works when an early step failed.
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_image(ctx, image);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        rendering.error = fz_caught_message(ctx);
    }
    return rendering;
}

struct RenditionCase {
    const char* name;
    // The document's bytes; its page 1 shows one JPEG.
    std::function<std::string()> document;
    std::string stored; // the JPEG as the document stores it, "" to leave unchecked
};

void PrintTo(const RenditionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The size is fixed in the entries, so `jpeg` must be 48x32. `entries` adds the colour space and,
// where a case needs it, /Decode.
std::string one_jpeg_page(const std::string& entries, const std::string& jpeg)
{
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_stream("/Type /XObject /Subtype /Image /Width 48 /Height 32 "
                                      "/BitsPerComponent 8 /Filter /DCTDecode " +
                                          entries,
                                      jpeg)});
    return pdf.build();
}

const std::string kYcck = ycck_jpeg(48, 32, inks);
const std::string kAdobeCmyk = test::cmyk_jpeg_bytes(48, 32, 10, 200, 40, 5, false);
const std::string kRgb = test::jpeg_bytes(48, 32, {30, 160, 220});

class PdfRendition : public ::testing::TestWithParam<RenditionCase> {
  protected:
    // Uses EXPECT, since ASSERT can't be used in a function that returns a value. Folder and file
    // names go beyond ASCII, so the tests cover such paths too.
    fs::path write_document() const
    {
        fs::create_directories(dir_ / "出力");
        const fs::path path = dir_ / "出力" / platform::from_utf8("図版.pdf");
        EXPECT_TRUE(test::write_bytes(path, GetParam().document()));
        return path;
    }
    fs::path output_folder() const { return dir_ / "出力" / platform::from_utf8("図版media"); }

    test::TempDir dir_;
};

TEST_P(PdfRendition, ConvertedPictureIsTheOneMupdfRenders)
{
    const fs::path document = write_document();
    // Taken once, before the runs, as both formats are measured against the same rendering.
    const Rendering expected = mupdf_rendering(document);
    ASSERT_EQ(expected.error, "");
    for (const char* format : {"PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        run::MessageQueue queue;
        const ExtractionResult result =
            extract_from_pdf(document, dir_ / "出力", conversion_format_for_setting(format), queue);

        ASSERT_EQ(result, ExtractionResult::output_folder(output_folder())) << result.to_string();
        // A failed conversion would only be logged and leave the source file, so an empty queue
        // belongs to the check.
        EXPECT_TRUE(queue.drain().empty());
        // The JPEG run writes into the folder that the PNG run filled, and the list below allows
        // one name, so nothing of the earlier run may remain.
        const std::string name = std::string("img_1_1.") + (format[0] == 'P' ? "png" : "jpeg");
        // The rendition is gone with the source.
        EXPECT_EQ(test::list_names(output_folder()), std::vector<std::string>{name});
        const auto converted = test::decode_image(output_folder() / name);
        ASSERT_TRUE(converted);
        ASSERT_EQ(converted->width, expected.width);
        ASSERT_EQ(converted->height, expected.height);
        // Lossless through PNG; JPEG at quality 95 loses a little.
        const int tolerance = format[0] == 'P' ? 1 : 24;
        // The largest difference in one channel over the whole picture, so a single wrong pixel is
        // enough to fail.
        int worst = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                const test::Rgba got = converted->at(x, y);
                // Rows are packed without gaps: at a width of 48, pixel x = 5, y = 2 starts at (96
                // + 5) * 3 = 303.
                const std::uint8_t* want = &expected.rgb[(std::size_t(y) * expected.width + x) * 3];
                worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]),
                                  std::abs(got.b - want[2])});
            }
        }
        EXPECT_LE(worst, tolerance);
    }
}

TEST_P(PdfRendition, ExtractedFileStaysAsStoredWithoutConversion)
{
    const fs::path document = write_document();
    run::MessageQueue queue;

    const ExtractionResult result =
        extract_from_pdf(document, dir_ / "出力", ConversionFormat::none, queue);

    ASSERT_EQ(result, ExtractionResult::output_folder(output_folder())) << result.to_string();
    ASSERT_EQ(test::list_names(output_folder()), std::vector<std::string>{"img_1_1.jpeg"});
    // The corpus cases leave `stored` empty, so for them only the file's name is checked.
    if (!GetParam().stored.empty()) {
        EXPECT_TRUE(test::read_bytes(output_folder() / "img_1_1.jpeg") == GetParam().stored);
    }
}

// The documents are functions, so a corpus file is read only when its test runs.
INSTANTIATE_TEST_SUITE_P(
    Jpegs, PdfRendition,
    ::testing::Values(
        RenditionCase{"ycck_adobe_without_decode",
                      [] { return one_jpeg_page("/ColorSpace /DeviceCMYK", kYcck); }, kYcck},
        RenditionCase{"cmyk_adobe_with_decode",
                      [] {
                          // This /Decode turns each channel round: a sample of 200 counts as 55.
                          // The file alone doesn't say so, which is why the converted picture has
                          // to come from the rendering.
                          return one_jpeg_page("/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]",
                                               kAdobeCmyk);
                      },
                      kAdobeCmyk},
        RenditionCase{
            "rgb_with_decode",
            [] { return one_jpeg_page("/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", kRgb); },
            kRgb},
        RenditionCase{"corpus_cmykjpeg",
                      [] { return test::read_bytes(test::corpus_path("pdf/cmykjpeg.pdf")); }, ""},
        RenditionCase{"corpus_cmyk_jpeg_with_decode",
                      [] { return test::read_bytes(test::corpus_path("pdf/cmyk-jpeg.pdf")); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pixelsieve::engine
