/*
 * Writes generated RGBA pictures with PngEncoder and reads the files back with libpng, vips, Qt
 * and Pillow, which must all return the source pixels exactly. A picture goes from make_picture
 * through vips_picture into the encoder, and the with_ functions bring it back as plain rows to
 * compare. Further tests hold the encoder to equal bytes on different thread counts, to few thread
 * starts, to a size limit and to giving a reason when it can't write. The Pillow parts need
 * /usr/bin/python3 with Pillow installed.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <vips/vips.h>

#include <QImage>
#include <QString>

#include "engine/image/PngEncoder.h"
#include "engine/image/VipsImageHandle.h"
#include "engine/image/VipsRuntime.h"
#include "platform/ThreadGroup.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using Pixels = std::vector<unsigned char>; // RGBA rows, top to bottom

enum class Kind { noise, photo, drawing, transparency };

// Pictures that exercise each filter: noise (none or sub), smooth light under noise (paeth,
// up), flat shapes (the harder deflate of drawings), alpha from 0 to 255 with colour kept
// under fully transparent pixels.
Pixels make_picture(Kind kind, int width, int height)
{
    // Seeded from the size alone, so the same kind and size give the same picture in every run.
    std::mt19937 random(std::uint32_t(width * 7919 + height));
    Pixels pixels(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // From -4 to 4. It is drawn for every pixel, whatever the kind, so it moves the
            // generator on even where the grain goes unused.
            const int grain = int(random() % 9) - 4;
            switch (kind) {
            case Kind::noise:
                for (int c = 0; c < 4; ++c)
                    p[c] = static_cast<unsigned char>(random());
                break;
            case Kind::photo:
                // Clamped because the grain can leave the range of a byte: at x = 0 a grain of -4
                // would otherwise wrap to 252, a bright speck in the dark edge.
                p[0] = static_cast<unsigned char>(std::clamp(x * 255 / width + grain, 0, 255));
                p[1] = static_cast<unsigned char>(std::clamp(y * 255 / height + grain, 0, 255));
                p[2] = static_cast<unsigned char>(std::clamp((x + y) % 256 + grain, 0, 255));
                p[3] = 255;
                break;
            case Kind::drawing: {
                // Boxes of 40 x 30 pixels along diagonals: the sum is 0 in the top left corner (a
                // box), 1 from x = 40, and 3, a box again, from x = 120.
                const bool box = (x / 40 + y / 30) % 3 == 0;
                p[0] = box ? 200 : 255;
                p[1] = box ? 30 : 255;
                p[2] = (y % 50 == 0) ? 0 : 255;
                p[3] = 255;
                break;
            }
            case Kind::transparency:
                p[0] = static_cast<unsigned char>(x * 3);
                p[1] = static_cast<unsigned char>(random());
                p[2] = static_cast<unsigned char>(y);
                // Every third diagonal is fully transparent yet keeps its red, green and blue, so
                // an encoder that drops hidden colour fails the comparison. Elsewhere alpha rises
                // with x.
                p[3] = static_cast<unsigned char>((x + y) % 3 == 0 ? 0 : x * 255 / width);
                break;
            }
        }
    return pixels;
}

// vips gets its own copy, so the vector need not outlive the image. It must hold width * height *
// 4 bytes.
VipsImageHandle vips_picture(const Pixels& pixels, int width, int height)
{
    return VipsImageHandle(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width,
                                                           height, 4, VIPS_FORMAT_UCHAR));
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each decoder's reading of a file as RGBA rows; empty when it could not read it.
Pixels with_libpng(const fs::path& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return {};
    // Set before the buffer is sized, because PNG_IMAGE_SIZE computes from the format. The row
    // stride of 0 passed below means rows packed without gaps, as the source pixels are.
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

Pixels with_vips(const fs::path& file)
{
    // With fail_on, vips gives up at a warning instead of returning what it could read, so a
    // slightly damaged file doesn't pass. A picture without an alpha band counts as unread too.
    VipsImageHandle image(
        vips_image_new_from_file(file.c_str(), "fail_on", VIPS_FAIL_ON_WARNING, nullptr));
    if (!image || vips_image_get_bands(image.get()) != 4) {
        take_vips_errors();
        return {};
    }
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory) {
        take_vips_errors();
        return {};
    }
    Pixels pixels(static_cast<unsigned char*>(memory), static_cast<unsigned char*>(memory) + size);
    g_free(memory);
    return pixels;
}

Pixels with_qt(const fs::path& file)
{
    const QImage loaded(QString::fromStdString(file.string()), "PNG");
    if (loaded.isNull())
        return {};
    // This format keeps colour and alpha apart; a premultiplied one would lose the colour under
    // transparent pixels.
    const QImage image = loaded.convertToFormat(QImage::Format_RGBA8888);
    Pixels pixels;
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y),
                      image.constScanLine(y) + std::size_t(image.width()) * 4);
    return pixels;
}

// Pillow runs in a process of its own, so the pixels come back through the file raw. The script's
// assert turns any mode but RGBA into a nonzero exit, which gives an empty result. The file is
// then not read, so bytes left by an earlier case can't be mistaken for this one's.
Pixels with_pillow(const fs::path& file, const fs::path& raw)
{
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im.load(); assert im.mode == 'RGBA'; open(sys.argv[2], 'wb').write(im.tobytes())\" '" +
        file.string() + "' '" + raw.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    const std::string bytes = read_text(raw);
    return Pixels(bytes.begin(), bytes.end());
}

// GoogleTest makes a new fixture for each test, so each has its own folder, and a failure to start
// vips in SetUp keeps the test's body from running.
class PngEncoderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(start_vips(), std::nullopt); }
    test::TempDir temp;
};

TEST_F(PngEncoderTest, EveryDecoderReadsTheWrittenPixelsExactly)
{
    struct Case {
        const char* name;
        Kind kind;
        int width;
        int height;
        int threads;
    };
    // 1024 x 128 on 3 threads is two bands of 64 rows exactly (256 KiB, the smallest band);
    // one row more gives a band of a single row.
    const Case cases[] = {
        {"one pixel", Kind::noise, 1, 1, 1},
        {"odd width", Kind::noise, 3, 7, 2},
        {"odd width photo", Kind::photo, 1001, 333, 2},
        {"band boundary exactly", Kind::photo, 1024, 128, 3},
        {"a band of one row", Kind::photo, 1024, 129, 3},
        {"large noisy photo", Kind::photo, 3000, 2000, 4},
        {"large noisy photo, one thread", Kind::photo, 3000, 2000, 1},
        {"noise over many bands", Kind::noise, 1200, 1100, 3},
        {"flat drawing", Kind::drawing, 1600, 1200, 2},
        {"transparency", Kind::transparency, 257, 255, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels source = make_picture(c.kind, c.width, c.height);
        VipsImageHandle image = vips_picture(source, c.width, c.height);
        ASSERT_TRUE(image);
        const fs::path file = temp / (std::string(c.name) + ".png");
        ASSERT_EQ(PngEncoder(c.threads).write(image.get(), file), std::nullopt);

        const std::string bytes = read_text(file);
        // That is 8 bytes of signature and 25 of IHDR chunk (length, type, 13 of data, CRC). Depth
        // and colour type come after length, type, width and height, so at 8 + 16 = 24 and at 25;
        // the assertion keeps those reads inside the string.
        ASSERT_GE(bytes.size(), 33u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        EXPECT_EQ(int(static_cast<unsigned char>(bytes[24])), 8); // bit depth
        EXPECT_EQ(int(static_cast<unsigned char>(bytes[25])), 6); // RGBA
        // A reader that fails returns no pixels, which can't equal a source of at least one pixel,
        // so an unreadable file fails here as well.
        EXPECT_TRUE(with_libpng(file) == source) << "libpng";
        EXPECT_TRUE(with_vips(file) == source) << "vips";
        EXPECT_TRUE(with_qt(file) == source) << "Qt";
        EXPECT_TRUE(with_pillow(file, temp / "pillow.raw") == source) << "Pillow";
    }
}

// The pool and a run of one at a time must leave the same files: the bytes can't depend on
// the threads a conversion is given.
TEST_F(PngEncoderTest, TheBytesAreTheSameOnAnyNumberOfThreads)
{
    for (const auto& [width, height] : {std::pair{700, 500}, std::pair{1500, 1300}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Pixels source = make_picture(Kind::photo, width, height);
        VipsImageHandle image = vips_picture(source, width, height);
        ASSERT_TRUE(image);
        std::string first;
        for (const int threads : {1, 2, 3, 5, 16}) {
            const fs::path file = temp / ("t" + std::to_string(threads) + ".png");
            ASSERT_EQ(PngEncoder(threads).write(image.get(), file), std::nullopt);
            const std::string bytes = read_text(file);
            // One thread comes first in the list, so its file is the reference for the other
            // counts.
            if (first.empty())
                first = bytes;
            EXPECT_TRUE(bytes == first) << threads << " threads";
        }
    }
}

// A picture of many bands keeps to the threads it is given, started once: a thread for each
// band (21 for 4000 x 3000) cost a start each and lost its caches with its band.
TEST_F(PngEncoderTest, ManyBandsAreDeflatedByTheGivenThreadsStartedOnce)
{
    const int width = 4000, height = 3000;
    const Pixels source = make_picture(Kind::photo, width, height);
    VipsImageHandle image = vips_picture(source, width, height);
    ASSERT_TRUE(image);
    for (const int threads : {1, 3}) {
        // Only the difference is used, since earlier writes may have started threads too. Nothing
        // else may start one through ThreadGroup during the write.
        const long before = platform::ThreadGroup::started_in_process();
        const fs::path file = temp / ("big" + std::to_string(threads) + ".png");
        ASSERT_EQ(PngEncoder(threads).write(image.get(), file), std::nullopt);
        // Given one thread, the encoder must start none at all; given three, it may start three at
        // most, however many bands the picture has.
        EXPECT_LE(platform::ThreadGroup::started_in_process() - before, threads == 1 ? 0 : threads)
            << threads << " threads";
    }
    EXPECT_TRUE(read_text(temp / "big1.png") == read_text(temp / "big3.png"));
}

// A phone photo as JPEG (smooth light and shapes under sensor noise and a grey texture, as
// bench/make_synthetic_pdfs.py --photos makes them), written by Pillow; with "size", the
// size of Pillow's level-6 RGBA PNG of a PNG file's pixels is printed instead.
constexpr const char* kPhotoScript = R"(import io, random, sys
from PIL import Image, ImageChops, ImageDraw, ImageFilter
if sys.argv[1] == "size":
    out = io.BytesIO()
    Image.open(sys.argv[2]).convert("RGBA").save(out, "PNG", compress_level=6)
    print(len(out.getvalue()))
    sys.exit()
rng, width, height = random.Random(20261221), 2016, 1512
small = (width // 8, height // 8)
img = Image.merge("RGB", [Image.linear_gradient("L").rotate(rng.randrange(360)).resize(small)
                          for _ in range(3)])
draw = ImageDraw.Draw(img)
for _ in range(rng.randrange(6, 14)):
    x0, y0 = rng.randrange(small[0]), rng.randrange(small[1])
    x1, y1 = x0 + rng.randrange(4, small[0] // 2 + 5), y0 + rng.randrange(4, small[1] // 2 + 5)
    fill = tuple(rng.randrange(256) for _ in range(3))
    (draw.ellipse if rng.random() < 0.5 else draw.rectangle)((x0, y0, x1, y1), fill=fill)
img = img.filter(ImageFilter.GaussianBlur(3)).resize((width, height), Image.BICUBIC)
sigma = rng.randrange(4, 12)
noise = Image.merge("RGB", [Image.effect_noise((width, height), sigma) for _ in range(3)])
texture = Image.effect_noise((width, height), 40).filter(ImageFilter.GaussianBlur(1))
img = ImageChops.add(ImageChops.subtract(img, Image.new("RGB", img.size, (64,) * 3)),
                     ImageChops.blend(noise, Image.merge("RGB", [texture] * 3), 0.5),
                     scale=1.0, offset=-64)
img.save(sys.argv[1], "JPEG", quality=90)
)";

// Fast deflate leaves some photos (the most compressible) more than a tenth larger than
// zlib's level 6 unless the filters lean hard to Up; this one was 1.11 x with the usual lean.
TEST_F(PngEncoderTest, APhotoIsAtMostATenthLargerThanPillowsLevelSix)
{
    const fs::path script = temp / "photo.py";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before python3 opens it.
    std::ofstream(script) << kPhotoScript;
    const fs::path jpeg = temp / "photo.jpg";
    const std::string python = "/usr/bin/python3 '" + script.string() + "' ";
    ASSERT_EQ(std::system((python + "'" + jpeg.string() + "'").c_str()), 0)
        << "needs /usr/bin/python3 with Pillow";
    VipsImageHandle decoded(vips_image_new_from_file(jpeg.c_str(), nullptr));
    ASSERT_TRUE(decoded);
    VipsImageHandle rgba;
    // The JPEG has three bands; an opaque fourth one makes it the RGBA that the encoder takes.
    ASSERT_EQ(vips_bandjoin_const1(decoded.get(), rgba.out(), 255.0, nullptr), 0);
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(rgba.get(), &size);
    ASSERT_TRUE(memory);
    // Taken after the JPEG is decoded, so the loss of JPEG plays no part: the PNG has to give back
    // exactly these bytes.
    const Pixels source(static_cast<unsigned char*>(memory),
                        static_cast<unsigned char*>(memory) + size);
    g_free(memory);

    const fs::path file = temp / "photo.png";
    ASSERT_EQ(PngEncoder(3).write(rgba.get(), file), std::nullopt);
    EXPECT_TRUE(with_libpng(file) == source) << "libpng";
    EXPECT_TRUE(with_pillow(file, temp / "pillow.raw") == source) << "Pillow";

    const fs::path reference = temp / "reference.txt";
    // Pillow recompresses the pixels of the PNG just written, so both sizes are for the same
    // picture; the shell sends the printed number to the reference file.
    ASSERT_EQ(std::system(
                  (python + "size '" + file.string() + "' > '" + reference.string() + "'").c_str()),
              0);
    const double pillow = std::stod(read_text(reference));
    // If Pillow needs 5,000,000 bytes, up to 5,500,000 pass.
    EXPECT_LE(double(fs::file_size(file)), 1.1 * pillow)
        << fs::file_size(file) << " bytes against Pillow's " << pillow;
}

TEST_F(PngEncoderTest, AnUnwritablePlaceIsAFailureReason)
{
    const Pixels source = make_picture(Kind::photo, 64, 64);
    VipsImageHandle image = vips_picture(source, 64, 64);
    ASSERT_TRUE(image);
    fs::create_directories(temp / "a folder.png");
    // The first place is an existing folder, the second lies in a folder that doesn't exist, so in
    // both the pixels are good and only creating the file can fail.
    const fs::path places[] = {temp / "a folder.png", temp / "no such folder" / "x.png"};
    for (const fs::path& place : places) {
        SCOPED_TRACE(place.string());
        const auto failed = PngEncoder(2).write(image.get(), place);
        ASSERT_TRUE(failed.has_value());
        EXPECT_NE(failed->find("cannot create the file"), std::string::npos) << *failed;
    }
}

TEST_F(PngEncoderTest, OnlyEightBitRgbaIsTaken)
{
    // One band of 16 x 16 samples, 256 bytes, already 8 bits deep: the band count alone is what
    // the encoder must refuse. A reason has to come back, but its wording is left open.
    const Pixels grey(16 * 16, 128);
    VipsImageHandle image(
        vips_image_new_from_memory_copy(grey.data(), grey.size(), 16, 16, 1, VIPS_FORMAT_UCHAR));
    ASSERT_TRUE(image);
    EXPECT_TRUE(PngEncoder(1).write(image.get(), temp / "grey.png").has_value());
}

} // namespace
} // namespace pixelsieve::engine
