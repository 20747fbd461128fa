// The image libraries stay out of a process until its first conversion, and a conversion
// without its module fails like any other. Links the core alone (no test support, which
// brings the image libraries in); ctest runs each case in a process of its own, as the loaded
// module stays for the process.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/LogSink.h"
#include "engine/image/ImagingModule.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/pdf/PdfExtraction.h"

namespace fs = std::filesystem;
using namespace pixelsieve::engine;

namespace {

class Lines final : public LogSink {
  public:
    // The lock covers log calls that arrive from several threads at once. The tests read `lines`
    // without it, so they must do that after the extraction call has returned.
    void log(std::string line) override
    {
        std::lock_guard guard(mutex_);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> lines;

  private:
    std::mutex mutex_;
};

// The shared objects this process has mapped whose path holds `part`.
bool mapped(const std::string& part)
{
    // Linux lists each mapping of the process here with its path, so a plain substring such as
    // "libvips" matches whatever version suffix follows it. If the file could not be opened, the
    // answer would be false, the same as for a library that is not loaded.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class ImagingModule : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The test's name keeps the cases apart when they run at once in separate processes.
        // Anything left under the same name is removed first, so no stale image can satisfy a
        // check.
        dir = fs::temp_directory_path() /
              ("pixelsieve-imaging-module-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"office/poi_WithGIF.docx", "pdf/cmyk-jpeg.pdf"})
            fs::copy_file(fs::path(PIXELSIEVE_CORPUS_DIR) / name, dir / fs::path(name).filename());
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    Lines lines;
};

TEST_F(ImagingModule, IsLoadedByTheFirstConversionOnly)
{
    ASSERT_EQ(::setenv("PIXELSIEVE_IMAGING_MODULE", PIXELSIEVE_IMAGING_MODULE_FILE, 1), 0);
    ASSERT_FALSE(mapped("libvips")) << "the program links libvips itself";
    for (const char* document : {"poi_WithGIF.docx", "cmyk-jpeg.pdf"}) {
        const fs::path path = dir / document;
        const ExtractionResult result =
            path.extension() == ".pdf"
                ? extract_from_pdf(path, dir / "none", ConversionFormat::none, lines, 2)
                : extract_from_office(path, dir / "none", ConversionFormat::none, lines, 2);
        EXPECT_FALSE(result.is_failure()) << document;
    }
    EXPECT_FALSE(mapped("libvips"));
    EXPECT_FALSE(mapped("pixelsieve-imaging"));
    EXPECT_FALSE(mapped("libQt6Gui"));

    const ExtractionResult result =
        extract_from_office(dir / "poi_WithGIF.docx", dir / "png", ConversionFormat::png, lines, 2);
    EXPECT_FALSE(result.is_failure());
    EXPECT_TRUE(lines.lines.empty()) << lines.lines.front();
    EXPECT_TRUE(fs::is_regular_file(dir / "png" / "poi_WithGIFmedia" / "image1.png"));
    EXPECT_FALSE(fs::exists(dir / "png" / "poi_WithGIFmedia" / "image1.gif"));
    EXPECT_TRUE(mapped("pixelsieve-imaging"));
    EXPECT_TRUE(mapped("libvips"));
}

TEST_F(ImagingModule, ThatCannotBeLoadedFailsEachConversionAndKeepsItsFile)
{
    ASSERT_EQ(::setenv("PIXELSIEVE_IMAGING_MODULE", (dir / "missing.so").c_str(), 1), 0);
    const ExtractionResult result =
        extract_from_office(dir / "poi_WithGIF.docx", dir, ConversionFormat::jpeg, lines, 1);
    EXPECT_FALSE(result.is_failure());
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_TRUE(lines.lines[0].starts_with("  -> 画像変換失敗: image1.gif (the image module could "
                                           "not be loaded: "))
        << lines.lines[0];
    EXPECT_TRUE(fs::is_regular_file(dir / "poi_WithGIFmedia" / "image1.gif"));
    EXPECT_FALSE(mapped("libvips"));
}

// The process is set up by main() alone: the module, loaded on a conversion thread while
// other threads read the environment, must not set it up again (its copy of the core once
// did so from a static initialiser, setting TZ there).
TEST_F(ImagingModule, LoadingItLeavesTheProcessAsItWas)
{
    ASSERT_EQ(::setenv("PIXELSIEVE_IMAGING_MODULE", PIXELSIEVE_IMAGING_MODULE_FILE, 1), 0);
    ASSERT_EQ(::unsetenv("TZ"), 0);
    // A 1 x 1 RGBA PNG.
    const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"
                       "\x1f\x15\xc4\x89\0\0\0\x0dIDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01"
                       "\xff\x89\x99\x3d\x1d\0\0\0\0IEND\xae\x42\x60\x82";
    std::ofstream(dir / "dot.png", std::ios::binary).write(png, sizeof png - 1);

    std::optional<std::string> failed;
    std::thread conversion([&] {
        failed = pixelsieve::engine::ImagingModule::convert({dir / "dot.png", {}, {}},
                                                            ConversionFormat::jpeg, 1);
    });
    conversion.join();
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir / "dot.jpeg"));
    EXPECT_TRUE(mapped("pixelsieve-imaging"));
    EXPECT_EQ(std::getenv("TZ"), nullptr) << "TZ=" << std::getenv("TZ");
}

} // namespace
