// PNGs written a band of rows at a time against MuPDF's own PNG of the whole picture, for
// the kinds of image a PDF holds: MuPDF's bytes through its own writer, its pixels and
// chunks in no more bytes through libdeflate.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "engine/image/PngRowWriter.h"
#include "engine/pdf/PdfImagePng.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/PngRows.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::ref;

// Builds a small PDF around one image, loads that image through MuPDF and checks the PNG that
// write_image_png makes in bands against the one MuPDF makes in a single call. An ImageCase adds
// its image object to a PdfBuilder; LoadedImage turns the result into an open document and holds
// the context, the PDF bytes and the image while a test encodes it repeatedly. MuPDF errors come
// back as text or as empty pixels, so a failure shows up as a mismatch. error() has to be checked
// first, since the encoding methods use the loaded image without a null test.
std::string image_entries(int width, int height, int bits, const std::string& more)
{
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
           std::to_string(height) + " /BitsPerComponent " + std::to_string(bits) + " " + more;
}

// The raw samples of an image: rows of `width` x `components` samples of `bits` each.
std::string samples(int width, int height, int components, int bits, std::uint32_t seed)
{
    // PDF rows start on a byte boundary, so the bits are rounded up per row and not over the whole
    // image: 13 one-bit samples take (13 + 7) / 8 = 2 bytes, 29 two-bit samples take (58 + 7) / 8
    // = 8. The cast comes first so that the product is computed in size_t.
    const std::size_t row = (static_cast<std::size_t>(width) * components * bits + 7) / 8;
    return test::noise_bytes(row * height, seed);
}

// RunLengthDecode of `bytes`: literal runs only, then the end marker.
std::string run_length(const std::string& bytes)
{
    std::string out;
    // A literal run holds at most 128 bytes, and its length byte is the count less one. The 572
    // bytes of the 26 x 22 grey case become four runs with length byte 127 and a last one of 60
    // bytes with length byte 59.
    for (std::size_t i = 0; i < bytes.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, bytes.size() - i);
        out += static_cast<char>(n - 1);
        out += bytes.substr(i, n);
    }
    // Length byte 128 ends the data in RunLengthDecode; empty input yields this marker alone.
    return out + '\x80';
}

// The parameter of both tests below. The name also becomes the suffix of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct ImageCase {
    const char* name;
    // Adds the image object and returns its number.
    std::function<int(PdfBuilder&)> add;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImageCase; otherwise a failure would print the parameter as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

// The document's image object, loaded; its PNG the whole way and band by band.
class LoadedImage {
  public:
    // Nothing is thrown for a MuPDF error: the message goes to error_, and whichever of doc_ and
    // image_ was not reached stays null.
    explicit LoadedImage(const ImageCase& c) : mupdf_(std::size_t{512} << 20)
    {
        PdfBuilder pdf;
        const int image = c.add(pdf);
        pdf.add_page_with({image});
        // Kept in a member because fz_open_memory reads the caller's bytes in place; they have to
        // outlive the document, which goes on reading the image data from them.
        bytes_ = pdf.build();
        fz_context* ctx = mupdf_.get();
        fz_stream* stream = nullptr;
        pdf_obj* object = nullptr;
        // fz_try is built on setjmp, so a local assigned inside it is only dependable in fz_always
        // and fz_catch after fz_var.
        fz_var(stream);
        fz_var(object);
        fz_try(ctx)
        {
            stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes_.data()),
                                    bytes_.size());
            doc_ = pdf_open_document_with_stream(ctx, stream);
            object = pdf_new_indirect(ctx, doc_, image, 0);
            image_ = pdf_load_image(ctx, doc_, object);
        }
        fz_always(ctx)
        {
            // Runs on success and on failure. The open document holds its own reference to the
            // stream, so dropping this one does not close it.
            pdf_drop_obj(ctx, object);
            fz_drop_stream(ctx, stream);
        }
        fz_catch(ctx)
        {
            error_ = fz_caught_message(ctx);
        }
    }
    // The body runs before the members are destroyed, so the context and the PDF bytes still exist
    // while the image and then the document are dropped. Both drops accept null, which covers a
    // failed load.
    ~LoadedImage()
    {
        fz_drop_image(mupdf_.get(), image_);
        pdf_drop_document(mupdf_.get(), doc_);
    }

    const std::string& error() const { return error_; }

    // MuPDF's PNG of the whole picture.
    std::string whole()
    {
        fz_context* ctx = mupdf_.get();
        fz_buffer* buffer = nullptr;
        fz_var(buffer);
        std::string png;
        fz_try(ctx)
        {
            // Empties MuPDF's store of decoded pictures, so that this PNG comes from a fresh
            // decode and not from pixels an earlier call left behind.
            fz_empty_store(ctx);
            buffer = fz_new_buffer_from_image_as_png(ctx, image_, fz_default_color_params);
            if (buffer)
                png.assign(reinterpret_cast<const char*>(buffer->data), buffer->len);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buffer);
        }
        fz_catch(ctx)
        {
            // The text cannot pass for a PNG: the tests check for the signature at the start and
            // print the first 80 characters when it is missing.
            png = std::string("error: ") + fz_caught_message(ctx);
        }
        return png;
    }

    // The same through write_image_png, into memory or into a file stream.
    std::string banded(int rows_per_band, PngDeflater deflater)
    {
        fz_context* ctx = mupdf_.get();
        fz_buffer* buffer = nullptr;
        fz_var(buffer);
        std::string png;
        fz_try(ctx)
        {
            fz_empty_store(ctx);
            // 1024 is only the starting capacity; a fz_buffer grows as data is appended.
            buffer = fz_new_buffer(ctx, 1024);
            write_image_png(ctx, image_, PngDestination{buffer, nullptr, ""}, true, rows_per_band,
                            deflater);
            // Copied out here because fz_always drops the buffer before the method returns.
            png.assign(reinterpret_cast<const char*>(buffer->data), buffer->len);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buffer);
        }
        fz_catch(ctx)
        {
            png = std::string("error: ") + fz_caught_message(ctx);
        }
        return png;
    }

    std::string banded_to_stream(int rows_per_band, PngDeflater deflater)
    {
        fz_context* ctx = mupdf_.get();
        // Something before the PNG, as a file opened for appending would hold.
        std::ostringstream file("before", std::ios::ate);
        std::string failed;
        fz_try(ctx)
        {
            write_image_png(ctx, image_, PngDestination{nullptr, &file, "test.png"}, true,
                            rows_per_band, deflater);
        }
        // The message is kept in a string and returned after the block, since leaving a fz_try
        // body with a return would upset MuPDF's exception stack.
        fz_catch(ctx)
        {
            failed = std::string("error: ") + fz_caught_message(ctx);
        }
        if (!failed.empty())
            return failed;
        const std::string written = file.str();
        // A writer that started at offset 0 would overwrite the six-letter prefix; the sentence
        // returned then cannot equal a PNG, so the comparison fails.
        return written.rfind("before", 0) == 0 ? written.substr(6) : "lost what came before";
    }

    // The rows write_image_png hands over instead of a file.
    DecodedPixels pixels(int rows_per_band)
    {
        fz_context* ctx = mupdf_.get();
        DecodedPixels pixels;
        fz_try(ctx)
        {
            fz_empty_store(ctx);
            // Only the pixels member is set, and the call below leaves the deflater to its default
            // argument, as the result wanted here is rows and not a compressed file.
            PngDestination to;
            to.pixels = &pixels;
            write_image_png(ctx, image_, to, true, rows_per_band);
        }
        fz_catch(ctx)
        {
            // Discards rows received before the error, so a partial picture is not compared as if
            // it were complete.
            pixels = DecodedPixels();
        }
        return pixels;
    }

  private:
    // Declared first and therefore destroyed last, after the bytes and the error text.
    MupdfContext mupdf_;
    std::string bytes_;
    std::string error_;
    pdf_document* doc_ = nullptr;
    // A reference owned by this object, used by each of the encoding methods and released in the
    // destructor.
    fz_image* image_ = nullptr;
};

// Has no state of its own; it ties the two tests to the ImageCase parameter, and each test loads
// its own image.
class BandedPng : public ::testing::TestWithParam<ImageCase> {};

TEST_P(BandedPng, HasTheBytesOfMupdfsPngOfTheWholePicture)
{
    LoadedImage image(GetParam());
    ASSERT_EQ(image.error(), "");
    const std::string whole = image.whole();
    // Without this check, two encoders failing with the same message would compare equal and the
    // test would pass.
    ASSERT_EQ(whole.rfind("\x89PNG", 0), 0u) << whole.substr(0, 80);
    // The heights give uneven splits: 23 rows make seven bands of 3 and one of 2, or one of 16 and
    // one of 7. Comparing inside EXPECT_TRUE keeps GoogleTest from printing whole binary files on
    // a mismatch.
    for (const int rows : {1, 3, 16, 0})
        EXPECT_TRUE(image.banded(rows, PngDeflater::mupdf_zlib) == whole) << rows << " rows a band";
    EXPECT_TRUE(image.banded_to_stream(5, PngDeflater::mupdf_zlib) == whole) << "into a stream";
}

// Binary mode keeps Windows from expanding newline bytes inside the PNG. The temporary stream
// closes at the end of the statement, so the file is complete when the next line reads it.
void save(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_P(BandedPng, LibdeflateGivesMupdfsPixelsAndChunksInNoMoreBytes)
{
    LoadedImage image(GetParam());
    ASSERT_EQ(image.error(), "");
    const std::string whole = image.whole();
    ASSERT_EQ(whole.rfind("\x89PNG", 0), 0u) << whole.substr(0, 80);
    // This result is the reference for the rest of the test: other band heights, the stream and
    // the PNG rebuilt from pixels must all match it byte for byte.
    const std::string ours = image.banded(0, PngDeflater::libdeflate);
    test::TempDir dir;
    save(dir / "ours.png", ours);
    save(dir / "whole.png", whole);
    EXPECT_EQ(test::png_difference(dir / "ours.png", dir / "whole.png"), std::nullopt);
    EXPECT_LE(ours.size(), whole.size());
    // The bytes are the picture's, however its rows come.
    for (const int rows : {1, 3, 16})
        EXPECT_TRUE(image.banded(rows, PngDeflater::libdeflate) == ours) << rows << " rows a band";
    EXPECT_TRUE(image.banded_to_stream(5, PngDeflater::libdeflate) == ours) << "into a stream";

    // The pixels handed over are the rows of that PNG, and make that PNG again.
    for (const int rows : {0, 7}) {
        const DecodedPixels pixels = image.pixels(rows);
        // Opened anew in each pass, because next_row moves forward through the file.
        test::PngRows png(dir / "ours.png");
        ASSERT_EQ(png.error(), "");
        ASSERT_EQ(pixels.width, png.width());
        ASSERT_EQ(pixels.height, png.height());
        const std::size_t row_bytes = std::size_t(pixels.width) * pixels.channels;
        // The samples are packed without padding between rows. The check also keeps the comparison
        // below, which takes its length from the PNG's row, within the vector.
        ASSERT_EQ(pixels.samples.size(), row_bytes * std::size_t(pixels.height));
        std::vector<std::uint8_t> row;
        for (int y = 0; y < pixels.height; ++y) {
            ASSERT_TRUE(png.next_row(row)) << png.error();
            ASSERT_TRUE(std::equal(row.begin(), row.end(),
                                   pixels.samples.begin() + std::ptrdiff_t(y * row_bytes)))
                << "row " << y;
        }
        std::string again;
        // The two densities are passed along with the size, so that the rebuilt file can equal the
        // reference in its chunks as well as its pixels. All rows then go in with one call,
        // another way of splitting the same picture.
        PngRowWriter writer({pixels.width, pixels.height, pixels.channels,
                             pixels.x_pixels_per_metre, pixels.y_pixels_per_metre},
                            [&](const unsigned char* data, std::size_t n) {
                                again.append(reinterpret_cast<const char*>(data), n);
                                return true;
                            });
        ASSERT_TRUE(writer.add_rows(pixels.samples.data(), row_bytes, pixels.height));
        ASSERT_TRUE(writer.finish());
        EXPECT_TRUE(again == ours);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, BandedPng,
    ::testing::Values(
        ImageCase{"rgb",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(image_entries(37, 23, 8, "/ColorSpace /DeviceRGB"),
                                            samples(37, 23, 3, 8, 1));
                  }},
        ImageCase{"rgb_noise_many_bands",
                  [](PdfBuilder& pdf) {
                      // 200 rows make 67 bands of 3 with 2 rows in the last, or 13 bands of 16
                      // with 8 in the last.
                      return pdf.add_stream(image_entries(300, 200, 8, "/ColorSpace /DeviceRGB"),
                                            samples(300, 200, 3, 8, 2));
                  }},
        ImageCase{"grey_2_bits",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(image_entries(29, 17, 2, "/ColorSpace /DeviceGray"),
                                            samples(29, 17, 1, 2, 3));
                  }},
        ImageCase{"grey_4_bits",
                  [](PdfBuilder& pdf) {
                      // 29 samples of 4 bits fill 116 bits, so each 15-byte row ends in 4 padding
                      // bits that must not become a pixel.
                      return pdf.add_stream(image_entries(29, 17, 4, "/ColorSpace /DeviceGray"),
                                            samples(29, 17, 1, 4, 25));
                  }},
        ImageCase{"grey_1_bit_odd_width",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(image_entries(13, 11, 1, "/ColorSpace /DeviceGray"),
                                            samples(13, 11, 1, 1, 4));
                  }},
        ImageCase{"rgb_16_bits",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(image_entries(9, 7, 16, "/ColorSpace /DeviceRGB"),
                                            samples(9, 7, 3, 16, 5));
                  }},
        ImageCase{"cmyk_with_decode",
                  [](PdfBuilder& pdf) {
                      // The Decode array inverts all four inks: sample 0 means full ink and 255
                      // none.
                      return pdf.add_stream(
                          image_entries(21, 19, 8,
                                        "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]"),
                          samples(21, 19, 4, 8, 6));
                  }},
        ImageCase{"indexed_rgb_with_decode",
                  [](PdfBuilder& pdf) {
                      // The palette has 256 entries of 3 bytes, hence 768. Decode [255 0] reverses
                      // the lookup, so sample s picks entry 255 - s.
                      return pdf.add_stream(
                          image_entries(15, 12, 8,
                                        "/ColorSpace [/Indexed /DeviceRGB 255 <" +
                                            test::ascii_hex(test::noise_bytes(768, 7)) +
                                            "] /Decode [255 0]"),
                          samples(15, 12, 1, 8, 8));
                  }},
        ImageCase{"indexed_cmyk_4_bits",
                  [](PdfBuilder& pdf) {
                      // 16 palette entries of 4 inks make 64 bytes, and 17 samples of 4 bits make
                      // a 9-byte row with half a byte unused.
                      return pdf.add_stream(
                          image_entries(17, 9, 4,
                                        "/ColorSpace [/Indexed /DeviceCMYK 15 <" +
                                            test::ascii_hex(test::noise_bytes(64, 9)) + "]"),
                          samples(17, 9, 1, 4, 10));
                  }},
        ImageCase{"lab",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(
                          image_entries(11, 10, 8,
                                        "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] "
                                        "/Range [-100 100 -100 100] >>]"),
                          samples(11, 10, 3, 8, 11));
                  }},
        ImageCase{"separation",
                  [](PdfBuilder& pdf) {
                      // The tint function is linear because N is 1: tint 0 gives white, and tint
                      // 0.5 gives 0.6, 0.75, 0.95.
                      return pdf.add_stream(
                          image_entries(19, 14, 8,
                                        "/ColorSpace [/Separation /Spot /DeviceRGB << "
                                        "/FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
                                        "/C1 [0.2 0.5 0.9] /N 1 >>]"),
                          samples(19, 14, 1, 8, 12));
                  }},
        ImageCase{"image_mask_and_its_decode",
                  [](PdfBuilder& pdf) {
                      // Decode [1 0] makes sample 1 the one that paints; without it, as in the
                      // next case, sample 0 paints.
                      return pdf.add_stream(image_entries(23, 21, 1,
                                                          "/ImageMask true "
                                                          "/Decode [1 0]"),
                                            samples(23, 21, 1, 1, 13));
                  }},
        ImageCase{"image_mask",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(image_entries(23, 21, 1, "/ImageMask true"),
                                            samples(23, 21, 1, 1, 14));
                  }},
        ImageCase{"colour_key",
                  [](PdfBuilder& pdf) {
                      // A pixel is masked out when all its components lie in their ranges: (100,
                      // 80, 7) is, (130, 80, 7) is not. The blue range 0 to 255 excludes nothing.
                      return pdf.add_stream(
                          image_entries(31, 20, 8,
                                        "/ColorSpace /DeviceRGB /Mask [0 120 60 200 0 255]"),
                          samples(31, 20, 3, 8, 15));
                  }},
        ImageCase{"colour_key_on_4_bit_grey",
                  [](PdfBuilder& pdf) {
                      // The key applies to the raw 4-bit samples, so 3 to 9 are out of 0 to 15,
                      // not out of 255.
                      return pdf.add_stream(
                          image_entries(18, 16, 4, "/ColorSpace /DeviceGray /Mask [3 9]"),
                          samples(18, 16, 1, 4, 16));
                  }},
        ImageCase{"matte",
                  [](PdfBuilder& pdf) {
                      // The soft mask gives the colour the image was blended with.
                      const int mask = pdf.add_stream(
                          image_entries(25, 18, 8, "/ColorSpace /DeviceGray /Matte [0.5 0.25 1]"),
                          samples(25, 18, 1, 8, 17));
                      // The mask is added first because its number is needed here; the number
                      // returned must be the colour image's, as that is what gets loaded. Matte
                      // requires both to have the same size.
                      return pdf.add_stream(
                          image_entries(25, 18, 8, "/ColorSpace /DeviceRGB /SMask " + ref(mask)),
                          samples(25, 18, 3, 8, 18));
                  }},
        ImageCase{"indexed_matte",
                  [](PdfBuilder& pdf) {
                      // Matte has one number per component of the parent image's colour space, and
                      // an Indexed space has one.
                      const int mask = pdf.add_stream(
                          image_entries(12, 40, 8, "/ColorSpace /DeviceGray /Matte [0.5]"),
                          samples(12, 40, 1, 8, 19));
                      return pdf.add_stream(
                          image_entries(12, 40, 8,
                                        "/ColorSpace [/Indexed /DeviceRGB 255 <" +
                                            test::ascii_hex(test::noise_bytes(768, 20)) +
                                            "] /SMask " + ref(mask)),
                          samples(12, 40, 1, 8, 21));
                  }},
        ImageCase{"truncated",
                  [](PdfBuilder& pdf) {
                      // The header promises 30 rows of 120 bytes, but the data stops after 13 rows
                      // and 2 bytes, inside the first pixel of the next. Both encoders must agree
                      // on what fills the rest.
                      return pdf.add_stream(image_entries(40, 30, 8, "/ColorSpace /DeviceRGB"),
                                            samples(40, 13, 3, 8, 22) + "xy");
                  }},
        ImageCase{"flate_with_predictor",
                  [](PdfBuilder& pdf) {
                      std::string rows;
                      const std::string data = samples(33, 27, 3, 8, 23);
                      // Each row is a PNG filter type followed by 33 x 3 = 99 bytes. y % 5 cycles
                      // through all five types, so rows that depend on the one above also fall on
                      // band edges. The noise serves as already filtered data; the decoded pixels
                      // differ from it.
                      for (int y = 0; y < 27; ++y)
                          rows += std::string(1, static_cast<char>(y % 5)) +
                                  data.substr(static_cast<std::size_t>(y) * 99, 99);
                      return pdf.add_stream(
                          image_entries(33, 27, 8,
                                        "/ColorSpace /DeviceRGB /Filter /FlateDecode "
                                        "/DecodeParms << /Predictor 15 /Colors 3 /Columns 33 "
                                        ">>"),
                          test::deflate(rows));
                  }},
        ImageCase{"run_length",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(image_entries(26, 22, 8,
                                                          "/ColorSpace /DeviceGray "
                                                          "/Filter /RunLengthDecode"),
                                            run_length(samples(26, 22, 1, 8, 24)));
                  }},
        ImageCase{"jpeg_behind_another_filter",
                  [](PdfBuilder& pdf) {
                      // Filters are undone in array order, hex first. The stream's own bytes are
                      // therefore not a JPEG until the outer filter has been removed.
                      return pdf.add_stream(
                          image_entries(48, 40, 8,
                                        "/ColorSpace /DeviceRGB "
                                        "/Filter [/ASCIIHexDecode /DCTDecode]"),
                          test::ascii_hex(test::jpeg_bytes(48, 40, {200, 30, 90})));
                  }},
        ImageCase{"cmyk_jpeg_behind_another_filter",
                  [](PdfBuilder& pdf) {
                      return pdf.add_stream(
                          image_entries(40, 24, 8,
                                        "/ColorSpace /DeviceCMYK "
                                        "/Filter [/FlateDecode /DCTDecode]"),
                          test::deflate(test::cmyk_jpeg_bytes(40, 24, 10, 200, 40, 5, false)));
                  }},
        ImageCase{"ccitt",
                  [](PdfBuilder& pdf) {
                      // Black and white runs of varying length.
                      const int width = 120;
                      const int height = 60;
                      std::string bitmap;
                      // x counts bytes, so a row is 15 bytes of 8 pixels. Equal neighbours give
                      // runs of 4 and a change of byte gives a run of 8; the pattern moves one
                      // byte left per row and repeats after 7 rows.
                      for (int y = 0; y < height; ++y)
                          for (int x = 0; x < width / 8; ++x)
                              bitmap += static_cast<char>(((x + y) % 7) < 3 ? 0xF0 : 0x0F);
                      // The encoder needs a context, and a case is handed only the builder, so it
                      // makes one of its own that ends with the lambda.
                      MupdfContext mupdf(std::size_t{64} << 20);
                      fz_buffer* g4 = fz_compress_ccitt_fax_g4(
                          mupdf.get(), reinterpret_cast<const unsigned char*>(bitmap.data()), width,
                          height);
                      const std::string encoded(reinterpret_cast<const char*>(g4->data), g4->len);
                      fz_drop_buffer(mupdf.get(), g4);
                      // K -1 selects Group 4 coding, matching the encoder above. Columns and Rows
                      // are written out as literals and must be changed together with width and
                      // height.
                      return pdf.add_stream(
                          image_entries(width, height, 1,
                                        "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                                        "/DecodeParms << /K -1 /Columns 120 /Rows 60 >>"),
                          encoded);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pixelsieve::engine
