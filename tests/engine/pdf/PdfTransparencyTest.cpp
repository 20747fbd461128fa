// PDF images with a mask of their own, written with pdf_keep_transparency: each comes out as an
// RGBA PNG whose pixels are those MuPDF draws for the image on a transparent page. With the
// option off, every image is written as before.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "engine/pdf/PdfExtraction.h"
#include "engine/pdf/PdfMaskedImage.h"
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
using test::ref;

constexpr int kWidth = 32;
constexpr int kHeight = 24;

std::string bytes_of(const std::vector<int>& values)
{
    std::string bytes;
    for (const int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// Colours that differ in every channel across the picture, so that a shifted or mirrored mask
// can't pass.
std::string rgb_row(int y)
{
    std::vector<int> row;
    for (int x = 0; x < kWidth; ++x)
        row.insert(row.end(), {x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), 128});
    return bytes_of(row);
}

// Alpha that falls from opaque at the left to clear at the right, with a clear band across the
// middle rows: transparent, half and opaque pixels all occur.
std::string mask_row(int y, int width, int height)
{
    std::string row;
    for (int x = 0; x < width; ++x) {
        const bool band = y >= height * 5 / 12 && y < height * 7 / 12;
        row += static_cast<char>(band ? 0 : 255 - x * 255 / (width - 1));
    }
    return row;
}

int add_soft_mask(PdfBuilder& pdf, int width, int height, const std::string& extra = "")
{
    return pdf.add_flate_image(width, height, 8,
                               "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray " + extra,
                               [=](int y) { return mask_row(y, width, height); });
}

// What a test document holds: the image object it is about, drawn over the whole of its one
// page, which is the image's size in points.
using ImageMaker = std::function<int(PdfBuilder&)>;

std::string document_with(const ImageMaker& make, int width = kWidth, int height = kHeight)
{
    PdfBuilder pdf;
    const int image = make(pdf);
    const std::string drawing =
        "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /X1 Do Q";
    const int contents = pdf.add_stream("", drawing);
    const int page = pdf.add_page(test::xobject_resources({image}));
    // add_page gives a 100 x 100 page without contents; this one is the image's size. Its page
    // tree is the object add_page reserved just before it.
    pdf.set(page, "<< /Type /Page /Parent " + ref(page - 1) + " /MediaBox [0 0 " +
                      std::to_string(width) + " " + std::to_string(height) + "] /Resources " +
                      test::xobject_resources({image}) + " /Contents " + ref(contents) + " >>");
    return pdf.build();
}

// Premultiplied RGBA, row by row: what MuPDF's draw device gives on a transparent page.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

Pixels render_page(const std::string& document)
{
    MupdfContext mupdf(std::size_t{256} << 20);
    fz_context* ctx = mupdf.get();
    Pixels pixels;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(document.data()), document.size());
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
        page = fz_load_page(ctx, &doc->super, 0);
        const fz_irect box = fz_round_rect(fz_bound_page(ctx, page));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        fz_clear_pixmap(ctx, pix);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
        pixels.width = pix->w;
        pixels.height = pix->h;
        for (int y = 0; y < pix->h; ++y)
            pixels.rgba.insert(pixels.rgba.end(), pix->samples + y * pix->stride,
                               pix->samples + y * pix->stride + pix->w * 4);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx)
    {
        ADD_FAILURE() << "MuPDF can't draw the page: " << fz_caught_message(ctx);
    }
    return pixels;
}

std::uint8_t premultiplied(std::uint8_t value, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((value * alpha + 127) / 255);
}

struct MaskCase {
    const char* name;
    ImageMaker make;
    // The largest difference of one premultiplied sample from MuPDF's drawing: 2 for the
    // rounding of premultiplied colours; 3 where a mask of another size is scaled (the draw
    // device interpolates in fixed point).
    int tolerance;
    int width = kWidth;
    int height = kHeight;
};

void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<MaskCase> mask_cases()
{
    const auto image_entries = [](const std::string& extra) {
        return "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB " + extra;
    };
    return {
        {"JpegWithFlateSoftMask",
         [](PdfBuilder& pdf) {
             const int mask = add_soft_mask(pdf, kWidth, kHeight);
             return pdf.add_stream(
                 "/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 /Filter /DCTDecode /SMask " +
                     ref(mask),
                 test::jpeg_bytes(kWidth, kHeight, {40, 160, 220, 255}, 95));
         },
         2},
        {"SoftMaskOfHalfTheResolution",
         [image_entries](PdfBuilder& pdf) {
             const int mask = add_soft_mask(pdf, kWidth / 2, kHeight / 2);
             return pdf.add_flate_image(kWidth, kHeight, 8, image_entries("/SMask " + ref(mask)),
                                        rgb_row);
         },
         3},
        {"SoftMaskOfTwiceTheResolution",
         [image_entries](PdfBuilder& pdf) {
             const int mask = add_soft_mask(pdf, kWidth * 2, kHeight * 2);
             return pdf.add_flate_image(kWidth, kHeight, 8, image_entries("/SMask " + ref(mask)),
                                        rgb_row);
         },
         3},
        {"SoftMaskInvertedByDecode",
         [image_entries](PdfBuilder& pdf) {
             const int mask = add_soft_mask(pdf, kWidth, kHeight, "/Decode [1 0]");
             return pdf.add_flate_image(kWidth, kHeight, 8, image_entries("/SMask " + ref(mask)),
                                        rgb_row);
         },
         2},
        {"StencilMask",
         [image_entries](PdfBuilder& pdf) {
             // 1 masks out: a checkerboard of 4 x 4 pixel squares.
             const int mask = pdf.add_flate_image(
                 kWidth, kHeight, 1, "/Type /XObject /Subtype /Image /ImageMask true", [](int y) {
                     std::string row(kWidth / 8, '\0');
                     for (int x = 0; x < kWidth; ++x)
                         if (((x / 4) + (y / 4)) % 2)
                             row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
                     return row;
                 });
             return pdf.add_flate_image(kWidth, kHeight, 8, image_entries("/Mask " + ref(mask)),
                                        rgb_row);
         },
         2},
        {"ColourKeyMask",
         [image_entries](PdfBuilder& pdf) {
             // Every pixel whose red is at most 100 and green at least 128 is keyed out.
             return pdf.add_flate_image(kWidth, kHeight, 8,
                                        image_entries("/Mask [0 100 128 255 0 255]"), rgb_row);
         },
         2},
        {"SixteenBitImageWithSoftMask",
         [image_entries](PdfBuilder& pdf) {
             const int mask = add_soft_mask(pdf, kWidth, kHeight);
             return pdf.add_flate_image(kWidth, kHeight, 16, image_entries("/SMask " + ref(mask)),
                                        [](int y) {
                                            std::string row;
                                            for (const char c : rgb_row(y))
                                                row += {c, static_cast<char>(0x5A)};
                                            return row;
                                        });
         },
         2},
        {"JpxWithSMaskInData",
         [](PdfBuilder& pdf) {
             // 32 x 24, lossless RGBA made with openjpeg 2.5, its fourth channel marked as
             // opacity: alpha falls from left to right, with a clear disc.
             const std::string jp2 =
                 test::read_bytes(fs::path(PIXELSIEVE_JPX_DATA) / "gradient-alpha-rgba.jp2");
             EXPECT_FALSE(jp2.empty());
             return pdf.add_stream(
                 "/Type /XObject /Subtype /Image /Width 32 /Height 24 /Filter /JPXDecode "
                 "/SMaskInData 1",
                 jp2);
         },
         2},
    };
}

class PdfTransparency : public ::testing::TestWithParam<MaskCase> {
  protected:
    // Extracts `document` into a fresh folder; the names of what it holds.
    std::vector<std::string> extract(const std::string& document, const std::string& folder,
                                     bool keep, ConversionFormat format = ConversionFormat::none)
    {
        const fs::path pdf = tmp / (folder + ".pdf");
        EXPECT_TRUE(test::write_bytes(pdf, document));
        run::MessageQueue queue;
        const ExtractionResult result = extract_from_pdf_with_options(
            pdf, OutputTarget{tmp / folder, {}}, format, queue, 2, PdfOptions{keep});
        EXPECT_TRUE(result.is_output_folder()) << result.to_string();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp / folder))
            names.push_back(platform::to_utf8(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir tmp;
};

TEST_P(PdfTransparency, KeptAsMuPdfDrawsTheImageOnATransparentPage)
{
    const MaskCase& c = GetParam();
    const std::string document = document_with(c.make, c.width, c.height);
    ASSERT_EQ(extract(document, "kept", true), std::vector<std::string>{"img_1_1.png"});
    const std::string png = test::read_bytes(tmp / "kept/img_1_1.png");
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8) << "bits per sample";
    EXPECT_EQ(png[25], 6) << "colour type: RGBA";

    const auto decoded = test::decode_image(tmp / "kept/img_1_1.png");
    ASSERT_TRUE(decoded);
    const Pixels drawn = render_page(document);
    ASSERT_EQ(decoded->width, drawn.width);
    ASSERT_EQ(decoded->height, drawn.height);
    int worst = 0;
    int clear = 0;
    int opaque = 0;
    std::string where;
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            const test::Rgba got = decoded->at(x, y);
            const std::uint8_t* want = &drawn.rgba[(std::size_t(y) * drawn.width + x) * 4];
            const int mine[4] = {premultiplied(got.r, got.a), premultiplied(got.g, got.a),
                                 premultiplied(got.b, got.a), got.a};
            for (int k = 0; k < 4; ++k) {
                const int difference = std::abs(mine[k] - want[k]);
                if (difference > worst) {
                    worst = difference;
                    where = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                            std::to_string(k) + ": " + std::to_string(mine[k]) + " against " +
                            std::to_string(want[k]);
                }
            }
            clear += want[3] == 0;
            opaque += want[3] >= 240;
        }
    }
    EXPECT_LE(worst, c.tolerance) << where;
    // The fixture itself must show clear and (nearly) opaque pixels, or the comparison proves
    // nothing.
    EXPECT_GT(clear, 0);
    EXPECT_GT(opaque, 0);
}

// Off, the document gives exactly the files extract_from_pdf_into gives.
TEST_P(PdfTransparency, OffWritesWhatTheDefaultWrites)
{
    const std::string document = document_with(GetParam().make);
    const std::vector<std::string> names = extract(document, "off", false);
    const fs::path pdf = tmp / "default.pdf";
    ASSERT_TRUE(test::write_bytes(pdf, document));
    run::MessageQueue queue;
    ASSERT_TRUE(
        extract_from_pdf_into(pdf, OutputTarget{tmp / "default", {}}, ConversionFormat::none, queue)
            .is_output_folder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(test::read_bytes(tmp / "off" / names[0]),
              test::read_bytes(tmp / "default" / names[0]));
    EXPECT_TRUE(fs::exists(tmp / "default" / names[0]));
}

INSTANTIATE_TEST_SUITE_P(Masks, PdfTransparency, ::testing::ValuesIn(mask_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class PdfTransparencyEdges : public PdfTransparency {};

// With "JPEG", the kept picture is put on white as every converted picture is; with "PNG" it
// stays RGBA.
TEST_F(PdfTransparencyEdges, JpegPutsTheKeptPictureOnWhite)
{
    const std::string document = document_with(mask_cases()[3].make); // /Decode-inverted
    ASSERT_EQ(extract(document, "jpeg", true, ConversionFormat::jpeg),
              std::vector<std::string>{"img_1_1.jpeg"});
    const auto jpeg = test::decode_image(tmp / "jpeg/img_1_1.jpeg");
    ASSERT_TRUE(jpeg);
    // Inverted, the mask is clear at the left and opaque at the right, and opaque in the band.
    const test::Rgba left = jpeg->at(1, 1);
    const test::Rgba right = jpeg->at(kWidth - 1, 1);
    EXPECT_GE(std::min({left.r, left.g, left.b}), 240) << "white where the picture is clear";
    EXPECT_LE(right.b, 150) << "the picture's own colours where it is opaque";
    EXPECT_GE(right.r, 200);

    ASSERT_EQ(extract(document, "png", true, ConversionFormat::png),
              std::vector<std::string>{"img_1_1.png"});
    const auto png = test::decode_image(tmp / "png/img_1_1.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bands, 4);
    EXPECT_LE(png->at(1, 1).a, 10);
    EXPECT_EQ(png->at(kWidth - 1, 1).a, 255);
}

// Images without a mask of their own are written as they always are, beside a masked one.
TEST_F(PdfTransparencyEdges, ImagesWithoutAMaskAreUnchanged)
{
    PdfBuilder pdf;
    const int plain = pdf.add_jpeg_image(8, 8, test::jpeg_bytes(8, 8));
    const int mask = add_soft_mask(pdf, kWidth, kHeight);
    const int masked = pdf.add_flate_image(
        kWidth, kHeight, 8,
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /SMask " + ref(mask), rgb_row);
    pdf.add_page_with({plain, masked});
    const std::string document = pdf.build();
    EXPECT_EQ(extract(document, "kept", true),
              (std::vector<std::string>{"img_1_1.jpeg", "img_1_2.png"}));
    EXPECT_EQ(test::read_bytes(tmp / "kept/img_1_1.jpeg"), test::jpeg_bytes(8, 8));
    const auto decoded = test::decode_image(tmp / "kept/img_1_2.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bands, 4);
}

// A JPEG whose soft mask can't be read is written as it is stored, as without the option.
TEST_F(PdfTransparencyEdges, AMaskThatCantBeReadLeavesThePictureAsStored)
{
    const std::string jpeg = test::jpeg_bytes(kWidth, kHeight);
    const std::string document = document_with([&](PdfBuilder& pdf) {
        const int mask = pdf.add_stream(
            "/Type /XObject /Subtype /Image /Width 0 /Height 24 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8",
            "");
        return pdf.add_stream("/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace "
                              "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /SMask " +
                                  ref(mask),
                              jpeg);
    });
    EXPECT_EQ(extract(document, "kept", true), std::vector<std::string>{"img_1_1.jpeg"});
    EXPECT_EQ(test::read_bytes(tmp / "kept/img_1_1.jpeg"), jpeg);
}

// What would not fit in a quarter of MuPDF's memory limit decoded whole is left to the usual
// export, which works a band of rows at a time.
TEST_F(PdfTransparencyEdges, APictureTooLargeToDecodeWholeIsLeftToTheUsualExport)
{
    constexpr int side = 1200; // 1.44 million pixels: about 17 MB decoded with its mask
    const std::string document = document_with(
        [](PdfBuilder& pdf) {
            const int mask = add_soft_mask(pdf, side, side);
            return pdf.add_flate_image(
                side, side, 8,
                "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /SMask " + ref(mask),
                [](int) { return std::string(side * 3, '\x60'); });
        },
        side, side);
    for (const std::size_t limit : {std::size_t{16} << 20, std::size_t{256} << 20}) {
        MupdfContext mupdf(limit);
        fz_context* ctx = mupdf.get();
        fz_buffer* buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(document.data()), document.size());
        fz_stream* stream = fz_open_buffer(ctx, buffer);
        pdf_document* doc = pdf_open_document_with_stream(ctx, stream);
        int image = 0;
        for (int n = 1; n < pdf_xref_len(ctx, doc) && image == 0; ++n)
            if (has_own_transparency(ctx, doc, n))
                image = n;
        ASSERT_NE(image, 0);
        PdfMaskedImage masked;
        std::string error;
        EXPECT_TRUE(export_masked_image(mupdf, doc, image, masked, error)) << error;
        const bool fits = limit > (std::size_t{64} << 20);
        EXPECT_EQ(masked.mask_applied, fits) << limit;
        EXPECT_EQ(masked.png.empty(), !fits);
        if (fits) {
            EXPECT_EQ(masked.width, side);
            EXPECT_EQ(masked.height, side);
        }
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
}

} // namespace
} // namespace pixelsieve::engine
