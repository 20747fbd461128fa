// extract_from_office over every file of the Office corpus, against what libzip reads.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/office/OfficeExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

std::vector<std::string> corpus_files()
{
    std::vector<std::string> names = test::list_names(test::corpus_path("office"));
    std::erase(names, "MANIFEST.md");
    return names;
}

// The plain reading of the package: the entries whose stored names begin with the first of
// word/media/, xl/media/, ppt/media/ that any entry begins with. Nothing when libzip can't
// open the file or an entry fails its check (the result is then the Office failure text).
std::optional<Files> reference_media(const fs::path& document)
{
    const auto entries = test::read_zip_entries(document);
    if (!entries || test::read_bytes(document).empty())
        return std::nullopt;
    for (const auto& entry : *entries)
        if (!entry.read_ok)
            return std::nullopt;
    for (const std::string prefix : {"word/media/", "xl/media/", "ppt/media/"}) {
        Files files;
        bool found = false;
        for (const auto& entry : *entries) {
            if (!entry.raw_name.starts_with(prefix))
                continue;
            found = true;
            if (!entry.raw_name.ends_with("/"))
                files[entry.raw_name.substr(prefix.size())] = entry.data;
        }
        if (found)
            return files;
    }
    return Files{};
}

// Stored bytes of the entry named `raw_name`.
std::string entry_data(const fs::path& document, const std::string& raw_name)
{
    for (const auto& entry :
         test::read_zip_entries(document).value_or(std::vector<test::ZipEntryData>{}))
        if (entry.raw_name == raw_name)
            return entry.data;
    ADD_FAILURE() << "no entry " << raw_name;
    return {};
}

struct Expected {
    std::optional<Files> media; // nothing: the Office failure text
    bool no_media = false;
};

Expected expected_for(const std::string& name, const fs::path& document)
{
    if (name == "crafted_japanese-names-cp932.docx") {
        // The same pictures under the same names as the UTF-8 twin.
        auto twin = reference_media(test::corpus_path("office/crafted_japanese-names-utf8.docx"));
        return {twin, false};
    }
    if (name == "crafted_path-traversal.docx") {
        // Names that climb lose their "..": two land in word/media, one a folder below it.
        return {Files{{"image1.gif", entry_data(document, "word/media/image1.gif")},
                      {"pixelsieve_traversal_2.gif",
                       entry_data(document, "word/media/../../../pixelsieve_traversal_2.gif")},
                      {"pixelsieve_backslash_4.gif",
                       entry_data(document, "word\\media\\..\\..\\..\\pixelsieve_backslash_4.gif")},
                      {"tmp/pixelsieve_traversal_6.gif",
                       entry_data(
                           document,
                           "word/media/../../../../../../../../tmp/pixelsieve_traversal_6.gif")}},
                false};
    }
    if (name == "poi_MultipleBodyBug.docx") {
        // No media folder: its one picture is the image part /media/image.jpg, which the
        // document's relationships name.
        return {Files{{"image.jpg", entry_data(document, "media/image.jpg")}}, false};
    }
    auto media = reference_media(document);
    return {media, media && media->empty()};
}

class OfficeCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(OfficeCorpus, OutputHoldsTheFirstMediaFolderByteForByte)
{
    ASSERT_TRUE(test::corpus_available("office"));
    const std::string& name = GetParam();
    test::TempDir temp;
    const fs::path folder = temp / "コーパス 資料";
    fs::create_directories(folder);
    const fs::path document = folder / platform::from_utf8(name);
    fs::copy_file(test::corpus_path("office/" + name), document);
    const Expected expected = expected_for(name, document);

    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_office(document, folder, ConversionFormat::none, queue);

    const fs::path output = output_folder_for(folder, document);
    ::testing::Test::RecordProperty("document", name);
    ::testing::Test::RecordProperty(
        "result", result.is_output_folder()
                      ? std::to_string(test::snapshot_tree(output).size()) + " files"
                      : result.to_string());
    std::vector<std::string> expected_names{name};
    if (!expected.media) {
        EXPECT_EQ(result.to_string(), office_text);
    } else if (expected.no_media) {
        EXPECT_TRUE(result.is_no_media()) << result.to_string();
    } else {
        ASSERT_TRUE(result.is_output_folder()) << result.to_string();
        EXPECT_EQ(result.folder(), output);
        EXPECT_EQ(test::snapshot_tree(output), *expected.media);
        expected_names.push_back(platform::to_utf8(output.filename()));
        std::sort(expected_names.begin(), expected_names.end());
    }
    // Nothing outside the output base folder, no work folder, the document untouched.
    EXPECT_EQ(test::list_names(folder), expected_names);
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"コーパス 資料"});
    EXPECT_EQ(test::read_bytes(document), test::read_bytes(test::corpus_path("office/" + name)));
    EXPECT_TRUE(queue.empty());
    for (const char* stray :
         {"pixelsieve_traversal_1.gif", "pixelsieve_traversal_2.gif", "pixelsieve_absolute_3.gif",
          "pixelsieve_backslash_4.gif", "pixelsieve_drive_5.gif", "pixelsieve_traversal_6.gif"}) {
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / stray)) << stray;
        EXPECT_FALSE(fs::exists(temp.path() / stray)) << stray;
    }
}

// Without the corpus there are no cases; OfficeCorpusClasses then says where it was looked for.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OfficeCorpus);
INSTANTIATE_TEST_SUITE_P(Files, OfficeCorpus, ::testing::ValuesIn(corpus_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "f" + std::to_string(info.index);
                         });

// The classes the corpus notes call out, so that a change of the reference can't hide them.
TEST(OfficeCorpusClasses, DamagedEncryptedAndHostileFilesGiveTheirTexts)
{
    ASSERT_TRUE(test::corpus_available("office"));
    const std::map<std::string, std::string> expected{
        {"crafted_empty.docx", office_text},
        {"crafted_crc-error-media.xlsx", office_text},
        {"poi_clusterfuzz-6733884933668864-crc.docx", office_text},
        {"poi_truncated62886.docx", office_text},
        {"poi_Divino_Revelado.pptx", office_text},
        {"oxsdk_encrypted_pptx.pptx", office_text},
        {"poi_bug53475-password-is-pass.docx", office_text},
        {"poi_cpansearch_hello_world.docm", office_text},
        {"poi_OPCCompliance_DerivedPartNameFAIL.docx", "No Media"},
    };
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name);
        test::TempDir temp;
        const fs::path document = temp / name;
        fs::copy_file(test::corpus_path("office/" + name), document);
        run::MessageQueue queue;
        EXPECT_EQ(
            extract_from_office(document, temp.path(), ConversionFormat::none, queue).to_string(),
            text);
        EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{name});
    }
}

} // namespace
} // namespace pixelsieve::engine
