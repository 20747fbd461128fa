// extract_from_opendocument: documents LibreOffice wrote, and packages made here for the
// manifest's edge and hostile cases.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/package/OpenDocumentExtraction.h"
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
using test::ManifestEntry;
using test::ZipBuilder;
using Files = std::map<std::string, std::string>;

// Runs extract_from_opendocument on packages on disk and compares its result and the files it
// leaves in the base folder. One parameterized suite copies LibreOffice documents and takes the
// expected pictures straight from the zip; the other writes packages built in memory, whose
// manifests decide which entries are extracted. The remaining tests cover conversion, a file that
// is no zip, a bad CRC and an oversized manifest. Output goes to a folder named after the
// document's stem plus "media", so the tests list the folder around it to find leftovers. They
// pass a MessageQueue too, which must stay empty in the LibreOffice suite.
const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

// ---- documents written by LibreOffice --------------------------------------------------------

class OpenDocumentFromLibreOffice : public ::testing::TestWithParam<std::string> {};

// What LibreOffice lists as pictures: every file in Pictures/, as libzip reads it.
Files pictures_folder(const fs::path& package)
{
    // A package that can't be read gives an empty map, not an error, so a caller has to check for
    // that before it compares.
    Files files;
    // value_or returns the vector by value, so it lives through the loop although the temporary it
    // came from is gone. The 9 below is the length of "Pictures/": "Pictures/a.png" is stored as
    // "a.png", the name it should have in the output folder.
    for (const auto& entry :
         test::read_zip_entries(package).value_or(std::vector<test::ZipEntryData>{}))
        if (entry.raw_name.starts_with("Pictures/"))
            files[entry.raw_name.substr(9)] = entry.data;
    return files;
}

// The expected files come from the zip itself and not from the manifest, so the test also fails
// when a manifest entry is missed.
TEST_P(OpenDocumentFromLibreOffice, OutputIsThePicturesByteForByteWithoutTheThumbnail)
{
    test::TempDir temp;
    // The space and the Japanese characters make the path go through the UTF-8 conversion on its
    // way to the zip reader and the output folder.
    const fs::path base = temp / "公開 資料";
    fs::create_directories(base);
    // Only the extension of the fixture is kept: "poi_WithGIF.odt" is copied as "文書.odt", and its
    // output is then expected in "文書media".
    const fs::path document = base / platform::from_utf8("文書" + last_extension(GetParam()));
    fs::copy_file(fs::path(PIXELSIEVE_PACKAGE_FIXTURES) / GetParam(), document);
    const Files expected = pictures_folder(document);
    // Without this check, an unreadable fixture would give an empty expectation, which an empty
    // output folder would match.
    ASSERT_FALSE(expected.empty());
    run::MessageQueue queue;

    const ExtractionResult result =
        extract_from_opendocument(document, base, ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(result.folder(), base / platform::from_utf8("文書media"));
    // Names and bytes are compared as whole maps, so an extra file such as the thumbnail fails the
    // test just as a missing or altered picture does.
    EXPECT_EQ(test::snapshot_tree(result.folder()), expected);
    // The vectors are compared in order, so the document has to stand before its output folder, as
    // '.' sorts before 'm'.
    EXPECT_EQ(test::list_names(base),
              (std::vector<std::string>{"文書" + last_extension(GetParam()), "文書media"}));
    EXPECT_TRUE(queue.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenDocumentFromLibreOffice,
                         ::testing::Values("poi_WithGIF.odt", "poi_WithGIF.ott",
                                           "poi_WithDrawing.ods", "poi_WithDrawing.ots",
                                           "poi_bug65523.odp", "poi_bug65523.otp",
                                           "poi_bug65523.odg"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // The extension without its dot becomes the test name, as GoogleTest
                             // takes only letters, digits and underscores there. Names must be
                             // unique, so a second fixture with an extension already listed needs
                             // another naming rule.
                             return last_extension(info.param).substr(1);
                         });

// Converted as a .docx's media are.
TEST(OpenDocumentConversion, PicturesAreConvertedToPng)
{
    test::TempDir temp;
    const fs::path document = temp / "a.ods";
    fs::copy_file(fs::path(PIXELSIEVE_PACKAGE_FIXTURES) / "poi_WithDrawing.ods", document);
    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_opendocument(document, temp.path(), ConversionFormat::png, queue);
    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    const std::vector<std::string> names = test::list_names(result.folder());
    // The count shows that no picture was dropped and that no two ended up under one name when
    // their extensions became the same.
    EXPECT_EQ(names.size(), pictures_folder(document).size());
    for (const std::string& name : names)
        EXPECT_EQ(last_extension(name), ".png") << name;
}

// ---- packages made here ------------------------------------------------------------------

const std::string picture_a = test::png_bytes(2, 2);
// The size differs from picture_a's, so the bytes differ too and a test notices when two pictures
// are swapped under their names.
const std::string picture_b = test::png_bytes(3, 1, {0, 0, 255, 255});

// One package and what extraction has to make of it. The label becomes part of the test name, so
// it must be unique and hold only letters, digits and underscores. `expected` is read only when
// `result` is empty.
struct ManifestCase {
    std::string label;
    ZipBuilder package;
    std::string result; // "" for an output folder holding `expected`, else the result text
    Files expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failures instead of a
// dump of the object's bytes.
void PrintTo(const ManifestCase& c, std::ostream* os)
{
    *os << c.label;
}

// The picture is there under its usual name, so the missing manifest alone accounts for the
// result: Pictures/ is not searched in its place.
ZipBuilder package_without_manifest()
{
    ZipBuilder builder;
    builder.file("mimetype", "application/vnd.oasis.opendocument.text");
    builder.file("Pictures/a.png", picture_a);
    return builder;
}

// The manifest is stored as the text given, which lets a case hold broken XML or a DOCTYPE.
ZipBuilder package_with_manifest(const std::string& manifest)
{
    ZipBuilder builder;
    builder.file("mimetype", "application/vnd.oasis.opendocument.text");
    builder.file("META-INF/manifest.xml", manifest);
    builder.file("Pictures/a.png", picture_a);
    return builder;
}

// The root element is left open. A caller appends the entries and "</manifest:manifest>", or
// leaves the end off to get XML that is not well-formed.
const std::string manifest_head =
    "<?xml version=\"1.0\"?><manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">";

class OpenDocumentManifestCases : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(OpenDocumentManifestCases, GiveTheirResultAndNothingOutside)
{
    const ManifestCase& c = GetParam();
    test::TempDir temp;
    // The base lies one level below the temporary folder, so a file that climbs out of it lands in
    // a place the test can still list.
    const fs::path base = temp / "base";
    // An output folder from an earlier run is already there. Success has to replace it, so old.png
    // must be gone from the snapshot; any other result has to leave it alone.
    fs::create_directories(base / platform::from_utf8("報告media"));
    ASSERT_TRUE(test::write_bytes(base / platform::from_utf8("報告media") / "old.png", "old"));
    const fs::path document = base / platform::from_utf8("報告.odt");
    ASSERT_TRUE(c.package.write(document));
    run::MessageQueue queue;

    const ExtractionResult result =
        extract_from_opendocument(document, base, ConversionFormat::none, queue);

    if (c.result.empty()) {
        ASSERT_TRUE(result.is_output_folder()) << result.to_string();
        EXPECT_EQ(test::snapshot_tree(result.folder()), c.expected);
    } else {
        EXPECT_EQ(result.to_string(), c.result);
        // The old output folder stays as it was.
        EXPECT_EQ(test::snapshot_tree(base / platform::from_utf8("報告media")),
                  (Files{{"old.png", "old"}}));
    }
    // This holds for both outcomes: no working folder may stay beside the document, and a picture
    // that climbs one level out of the output folder would show up here.
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告.odt", "報告media"}));
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"base"});
    EXPECT_FALSE(fs::exists(temp / "escaped.png"));
}

// Output names are the last path component made fit for a file name: "aux.png" becomes "_aux.png",
// "a?b.png" becomes "a_b.png", and a second "a.png" becomes "a_2.png". In the case of paths that
// leave the package, the archive does hold escaped.png and Pictures/a.png, so they are left out
// because of their listed paths and not because they are missing. A listed picture that is missing
// is skipped, but an encrypted one ends the extraction with an error. The entity b would expand to
// 5 x 10 = 50 characters; the manifest is refused instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenDocumentManifestCases,
    ::testing::Values(
        // Any listed image counts, wherever it lies; Thumbnails/ and other types don't.
        ManifestCase{"pictures_outside_pictures_folder",
                     test::opendocument_with({{"Pictures/a.png", "image/png"},
                                              {"media/b.png", "image/png"},
                                              {"Thumbnails/thumbnail.png", "image/png"},
                                              {"ObjectReplacements/Object 1",
                                               "application/x-openoffice-gdimetafile"}},
                                             {{"Pictures/a.png", picture_a},
                                              {"media/b.png", picture_b},
                                              {"Thumbnails/thumbnail.png", picture_b},
                                              {"ObjectReplacements/Object 1", "gdi"}}),
                     "", Files{{"a.png", picture_a}, {"b.png", picture_b}}},
        ManifestCase{"pictures_of_an_embedded_object",
                     test::opendocument_with({{"Object 1/Pictures/a.png", "IMAGE/PNG"}},
                                             {{"Object 1/Pictures/a.png", picture_a}}),
                     "", Files{{"a.png", picture_a}}},
        ManifestCase{"one_name_twice",
                     test::opendocument_with({{"Pictures/a.png", "image/png"},
                                              {"Object 1/Pictures/a.png", "image/png"}},
                                             {{"Pictures/a.png", picture_a},
                                              {"Object 1/Pictures/a.png", picture_b}}),
                     "", Files{{"a.png", picture_a}, {"a_2.png", picture_b}}},
        ManifestCase{"device_name_and_forbidden_characters",
                     test::opendocument_with(
                         {{"Pictures/aux.png", "image/png"}, {"Pictures/a?b.png", "image/png"}},
                         {{"Pictures/aux.png", picture_a}, {"Pictures/a?b.png", picture_b}}),
                     "", Files{{"_aux.png", picture_a}, {"a_b.png", picture_b}}},
        // Paths that climb out, start at the root or carry a drive are refused.
        ManifestCase{"paths_that_leave_the_package",
                     test::opendocument_with({{"../escaped.png", "image/png"},
                                              {"Pictures/../../escaped.png", "image/png"},
                                              {"/Pictures/a.png", "image/png"},
                                              {"C:/Pictures/a.png", "image/png"},
                                              {"Pictures/b.png", "image/png"}},
                                             {{"Pictures/a.png", picture_a},
                                              {"escaped.png", picture_a},
                                              {"Pictures/b.png", picture_b}}),
                     "", Files{{"b.png", picture_b}}},
        ManifestCase{"no_image_listed",
                     test::opendocument_with({{"Pictures/a.png", "text/plain"}},
                                             {{"Pictures/a.png", picture_a}}),
                     "No Media", Files{}},
        ManifestCase{"listed_image_missing",
                     test::opendocument_with({{"Pictures/missing.png", "image/png"}}, {}),
                     "No Media", Files{}},
        ManifestCase{"no_manifest", package_without_manifest(), office_text, Files{}},
        ManifestCase{"manifest_not_well_formed",
                     package_with_manifest(manifest_head + "<manifest:file-entry"), office_text,
                     Files{}},
        ManifestCase{"manifest_with_entities",
                     package_with_manifest("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a "
                                           "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>" +
                                           manifest_head +
                                           "<manifest:file-entry "
                                           "manifest:full-path=\"Pictures/a.png&b;\" "
                                           "manifest:media-type=\"image/png\"/>"
                                           "</manifest:manifest>"),
                     office_text, Files{}},
        ManifestCase{"encrypted_picture",
                     test::opendocument_with({{"Pictures/a.png", "image/png", true}},
                                             {{"Pictures/a.png", picture_a}}),
                     "エラー: 暗号化されたエントリは展開できません: Pictures/a.png", Files{}}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.label; });

TEST(OpenDocumentDamage, NotAZipAndABadCrcAreTheOfficeText)
{
    test::TempDir temp;
    const fs::path not_zip = temp / "a.odt";
    ASSERT_TRUE(test::write_bytes(not_zip, "this is no package"));
    const fs::path bad_crc = temp / "b.odt";
    ASSERT_TRUE(
        test::opendocument_with({{"Pictures/a.png", "image/png"}}, {{"Pictures/a.png", picture_a}})
            .write(bad_crc));
    // Bytes 20 to 29 of a PNG start with the image height. They are searched for as they are,
    // which works only while the entry is stored uncompressed; otherwise the assertion below stops
    // the test.
    const auto offset = test::find_in_file(bad_crc, picture_a.substr(20, 10));
    ASSERT_TRUE(offset);
    // The first byte of the height is 0 for a picture 2 pixels high, so "X" surely changes the
    // data, while the CRC recorded in the zip stays that of the old bytes.
    ASSERT_TRUE(test::overwrite_in_file(bad_crc, *offset, "X"));
    run::MessageQueue queue;
    EXPECT_EQ(
        extract_from_opendocument(not_zip, temp.path(), ConversionFormat::none, queue).to_string(),
        office_text);
    EXPECT_EQ(
        extract_from_opendocument(bad_crc, temp.path(), ConversionFormat::none, queue).to_string(),
        office_text);
    // Neither failure may leave an output folder, not even an empty one.
    EXPECT_EQ(test::list_names(temp.path()), (std::vector<std::string>{"a.odt", "b.odt"}));
}

// A manifest that declares more than the cap is refused before it is read.
TEST(OpenDocumentDamage, ManifestOverTheCapIsRefused)
{
    test::TempDir temp;
    const fs::path document = temp / "a.odt";
    // The manifest is well-formed and lists nothing, so the size patched in next is the only
    // reason for an error.
    ASSERT_TRUE(package_with_manifest(manifest_head + "</manifest:manifest>").write(document));
    // The entry now claims 2,147,483,647 bytes while its real data is far below a kilobyte, so
    // only a check of the declared size can refuse it.
    ASSERT_TRUE(test::patch_entry_size(document, "META-INF/manifest.xml", 0x7FFFFFFF));
    run::MessageQueue queue;
    const std::string text =
        extract_from_opendocument(document, temp.path(), ConversionFormat::none, queue).to_string();
    // Only the start is compared, so the message may go on after the part name.
    EXPECT_TRUE(text.starts_with("エラー: パッケージの部品が大きすぎます: META-INF/manifest.xml"))
        << text;
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"a.odt"});
}

} // namespace
} // namespace pixelsieve::engine
