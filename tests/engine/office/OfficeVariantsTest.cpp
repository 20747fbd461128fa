// extract_from_office over every Office Open XML variant (macro-enabled, template, show,
// binary workbook): the package decides, so each gives its media folder byte for byte.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/office/OfficeExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PackageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::ZipBuilder;
using Files = std::map<std::string, std::string>;

// The files below `prefix` as libzip reads them, names relative to it.
Files entries_below(const fs::path& package, const std::string& prefix)
{
    Files files;
    for (const auto& entry :
         test::read_zip_entries(package).value_or(std::vector<test::ZipEntryData>{}))
        if (entry.raw_name.starts_with(prefix) && !entry.raw_name.ends_with("/"))
            files[entry.raw_name.substr(prefix.size())] = entry.data;
    return files;
}

// A package of the variant's main part and content type, with two media files and a VBA part.
ZipBuilder variant(const std::string& application, const std::string& main_part,
                   const std::string& content_type)
{
    ZipBuilder builder;
    builder.file("[Content_Types].xml", test::content_types_xml("/" + main_part, content_type));
    builder.file("_rels/.rels",
                 test::relationships_xml(
                     {{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                       "officeDocument",
                       main_part, ""}}));
    builder.file(main_part, "<?xml version=\"1.0\"?><main/>");
    builder.file(application + "/vbaProject.bin", "VBA-PROJECT-BYTES");
    builder.file(application + "/media/image1.png", test::png_bytes(2, 2),
                 ZipBuilder::Method::Store);
    builder.file(application + "/media/image2.png", test::png_bytes(3, 1, {0, 0, 255, 255}));
    return builder;
}

struct VariantCase {
    std::string label;
    std::string file_name;
    // Writes the document to the path; false when it can't.
    std::function<bool(const fs::path&)> make;
    std::string media_prefix;
};

void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.label;
}

std::function<bool(const fs::path&)> copy_of(fs::path source)
{
    return [source](const fs::path& target) {
        std::error_code error;
        return fs::copy_file(source, target, error);
    };
}

std::function<bool(const fs::path&)> fixture(const std::string& name)
{
    return copy_of(fs::path(PIXELSIEVE_PACKAGE_FIXTURES) / name);
}

std::function<bool(const fs::path&)> corpus(const std::string& name)
{
    return copy_of(test::corpus_path("office/" + name));
}

std::function<bool(const fs::path&)>
built(const std::string& application, const std::string& main_part, const std::string& content_type)
{
    return [=](const fs::path& target) {
        return variant(application, main_part, content_type).write(target);
    };
}

class OfficeVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(OfficeVariants, OutputIsTheMediaFolderByteForByte)
{
    const VariantCase& c = GetParam();
    test::TempDir temp;
    const fs::path document = temp / c.file_name;
    ASSERT_TRUE(c.make(document)) << "can't make " << c.file_name;
    const Files expected = entries_below(document, c.media_prefix);
    ASSERT_FALSE(expected.empty());
    run::MessageQueue queue;

    const ExtractionResult result =
        extract_from_office(document, temp.path(), ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(result.folder(), output_folder_for(temp.path(), document));
    EXPECT_EQ(test::snapshot_tree(result.folder()), expected);
    EXPECT_EQ(test::list_names(temp.path()),
              (std::vector<std::string>{c.file_name, stem(c.file_name) + "media"}));
    EXPECT_TRUE(queue.empty());
}

const std::string word = "application/vnd.ms-word.";
const std::string excel = "application/vnd.ms-excel.";
const std::string powerpoint = "application/vnd.ms-powerpoint.";
const std::string open_xml = "application/vnd.openxmlformats-officedocument.";

INSTANTIATE_TEST_SUITE_P(
    Variants, OfficeVariants,
    ::testing::Values(
        // Written by LibreOffice (tests/data/packages/make_fixtures.sh) and by Office (corpus).
        VariantCase{"docm_libreoffice", "文書.docm", fixture("poi_WithGIF.docm"), "word/media/"},
        VariantCase{"docm_office", "poi_45690.docm", corpus("poi_45690.docm"), "word/media/"},
        VariantCase{"dotx_libreoffice", "ひな形.dotx", fixture("poi_WithGIF.dotx"), "word/media/"},
        VariantCase{"xlsm_libreoffice", "表.xlsm", fixture("poi_WithDrawing.xlsm"), "xl/media/"},
        VariantCase{"xltx_libreoffice", "表.xltx", fixture("poi_WithDrawing.xltx"), "xl/media/"},
        VariantCase{"pptm_libreoffice", "発表.pptm", fixture("poi_bug65523.pptm"), "ppt/media/"},
        VariantCase{"pptm_office", "poi_PPTWithAttachments.pptm",
                    corpus("poi_PPTWithAttachments.pptm"), "ppt/media/"},
        VariantCase{"potx_libreoffice", "発表.potx", fixture("poi_bug65523.potx"), "ppt/media/"},
        // The variants LibreOffice doesn't write, with their own content types.
        VariantCase{
            "dotm", "ひな形.dotm",
            built("word", "word/document.xml", word + "template.macroEnabledTemplate.main+xml"),
            "word/media/"},
        VariantCase{"xltm", "表.xltm",
                    built("xl", "xl/workbook.xml", excel + "template.macroEnabled.main+xml"),
                    "xl/media/"},
        VariantCase{"xlsb", "表.xlsb",
                    built("xl", "xl/workbook.bin", excel + "sheet.binary.macroEnabled.main"),
                    "xl/media/"},
        VariantCase{
            "potm", "発表.potm",
            built("ppt", "ppt/presentation.xml", powerpoint + "template.macroEnabled.main+xml"),
            "ppt/media/"},
        VariantCase{
            "ppsx", "発表.ppsx",
            built("ppt", "ppt/presentation.xml", open_xml + "presentationml.slideshow.main+xml"),
            "ppt/media/"},
        VariantCase{
            "ppsm", "発表.ppsm",
            built("ppt", "ppt/presentation.xml", powerpoint + "slideshow.macroEnabled.main+xml"),
            "ppt/media/"}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.label; });

} // namespace
} // namespace pixelsieve::engine
