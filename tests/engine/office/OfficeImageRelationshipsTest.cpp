// Pictures outside the media folder: the image parts an Office package's relationships name,
// from the relationships part to the output folder.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/office/ImageRelationships.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/office/PartNames.h"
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
using test::image_relationship;
using test::Relationship;
using test::ZipBuilder;
using Files = std::map<std::string, std::string>;
using Parts = std::vector<std::vector<std::string>>;

// Covers two stages in turn. A first table feeds raw relationships XML straight to
// image_relationship_targets and compares the resolved part paths, with no package involved. A
// second table builds whole .docx packages with docx(), writes them to a temporary folder, runs
// extract_from_office and compares the output tree, the kind of result and the names left beside
// it. Two tests at the end take the same route for a damaged picture and for conversion to JPEG.
// Both stages get their XML from rels().
const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

// ---- resolving the targets of one relationships part ----------------------------------------

struct TargetCase {
    // Becomes the test's name through the lambda at the end of the instantiation, so gtest needs
    // it to be unique and made only of letters, digits and underscores.
    std::string label;
    // The path of the relationships part, one folder name per element. Targets resolve against the
    // folder that holds _rels, so with word/_rels/document.xml.rels the target "media/image1.png"
    // means word/media/image1.png.
    std::vector<std::string> rels_part;
    std::string xml;
    // Compared as a whole vector, so order and repeats count; an empty list means every target in
    // the XML must be turned down.
    Parts expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TargetCase.
// Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.label;
}

class ImageTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ImageTargets, ResolveAgainstTheSourcePartsFolder)
{
    EXPECT_EQ(office::image_relationship_targets(GetParam().rels_part, GetParam().xml),
              GetParam().expected);
}

const std::vector<std::string> document_rels{"word", "_rels", "document.xml.rels"};
// Relationships of the package itself: no folder stands before _rels, so targets resolve from the
// root and "pics/a.png" stays pics/a.png.
const std::vector<std::string> root_rels{"_rels", ".rels"};

// The three strings of a Relationship are its type, its target and its target mode. The mode is
// left empty except in the cases that are about it.
std::string rels(const std::vector<Relationship>& relationships)
{
    return test::relationships_xml(relationships);
}

// In climbing_past_the_root the source folder is word: the first ".." removes it, the other three
// find nothing to remove, and etc/a.png remains. The "url" case expects all three targets to go,
// "C:/Windows/a.png" included. In not_well_formed the one Relationship element is complete, yet
// the missing end tag of the root must void it: no partial result is accepted. In with_a_dtd the
// entity would expand to a usable target, and the answer must still be empty. The last case has
// valid XML and fails only on its part path, which has no _rels folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageTargets,
    ::testing::Values(
        TargetCase{"relative", document_rels, rels({{image_relationship, "media/image1.png", ""}}),
                   Parts{{"word", "media", "image1.png"}}},
        TargetCase{"from_the_root", document_rels,
                   rels({{image_relationship, "/media/image.jpg", ""}}),
                   Parts{{"media", "image.jpg"}}},
        TargetCase{"up_one_folder", document_rels,
                   rels({{image_relationship, "../media/a.png", ""}}), Parts{{"media", "a.png"}}},
        // Past the root the ".." is dropped: the part stays inside the package.
        TargetCase{"climbing_past_the_root", document_rels,
                   rels({{image_relationship, "../../../../etc/a.png", ""}}),
                   Parts{{"etc", "a.png"}}},
        TargetCase{"percent_encoded", document_rels,
                   rels({{image_relationship, "media/my%20picture.png", ""}}),
                   Parts{{"word", "media", "my picture.png"}}},
        TargetCase{"internal_mode_named", document_rels,
                   rels({{image_relationship, "media/a.png", "Internal"}}),
                   Parts{{"word", "media", "a.png"}}},
        TargetCase{"strict_type", document_rels,
                   rels({{"http://purl.oclc.org/ooxml/officeDocument/relationships/image",
                          "media/a.png", ""}}),
                   Parts{{"word", "media", "a.png"}}},
        TargetCase{"root_rels", root_rels, rels({{image_relationship, "pics/a.png", ""}}),
                   Parts{{"pics", "a.png"}}},
        TargetCase{"external_mode", document_rels,
                   rels({{image_relationship, "media/a.png", "External"}}), Parts{}},
        TargetCase{"url", document_rels,
                   rels({{image_relationship, "http://example.com/a.png", ""},
                         {image_relationship, "file:///etc/passwd", ""},
                         {image_relationship, "C:/Windows/a.png", ""}}),
                   Parts{}},
        TargetCase{"not_an_image", document_rels,
                   rels({{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                          "styles",
                          "styles.xml", ""},
                         {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                          "thumbnail",
                          "docProps/thumbnail.jpeg", ""}}),
                   Parts{}},
        TargetCase{"not_well_formed", document_rels,
                   "<Relationships><Relationship Type=\"" + image_relationship +
                       "\" Target=\"media/a.png\"/>",
                   Parts{}},
        TargetCase{"with_a_dtd", document_rels,
                   "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"media/a.png\">]>"
                   "<Relationships><Relationship Type=\"" +
                       image_relationship + "\" Target=\"&e;\"/></Relationships>",
                   Parts{}},
        TargetCase{"not_a_relationships_part",
                   {"word", "document.xml"},
                   rels({{image_relationship, "media/a.png", ""}}),
                   Parts{}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.label; });

// ---- packages: what reaches the output folder -----------------------------------------------

const std::string picture_a = test::png_bytes(3, 2, {0, 128, 255, 255});
// Differs from picture_a, so where two parts are both called a.png the comparison shows which of
// them kept the name.
const std::string picture_b = test::png_bytes(2, 3, {255, 128, 0, 255});
// Only the signature is that of a GIF. That is enough where files are copied unconverted; a test
// that converts needs one of the real PNGs above.
const std::string picture_c = "GIF89a-not-decoded-here";

// A document with word/document.xml, its relationships and `files`.
ZipBuilder docx(const std::vector<Relationship>& relationships,
                const std::vector<std::pair<std::string, std::string>>& files)
{
    ZipBuilder builder;
    builder.file("[Content_Types].xml",
                 test::content_types_xml("/word/document.xml",
                                         "application/vnd.openxmlformats-officedocument."
                                         "wordprocessingml.document.main+xml"));
    builder.file("_rels/.rels",
                 rels({{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "officeDocument",
                        "word/document.xml", ""}}));
    // The body mentions no picture, so whatever is extracted was found through the relationships
    // or the media folder.
    builder.file("word/document.xml", "<?xml version=\"1.0\"?><w:document/>");
    builder.file("word/_rels/document.xml.rels", rels(relationships));
    // Stored rather than compressed, so a picture's bytes appear unchanged in the package file.
    // The bad CRC test depends on this to find picture_c there.
    for (const auto& [name, data] : files)
        builder.file(name, data, ZipBuilder::Method::Store);
    return builder;
}

struct PackageCase {
    std::string label;
    ZipBuilder package;
    // Keys are paths inside the output folder with forward slashes, such as "sub/a.png"; values
    // are the files' full contents.
    Files expected; // empty: no media
};

void PrintTo(const PackageCase& c, std::ostream* os)
{
    *os << c.label;
}

class OutsideTheMediaFolder : public ::testing::TestWithParam<PackageCase> {};

TEST_P(OutsideTheMediaFolder, AddsTheNamedImagesUnderTheirOwnNames)
{
    test::TempDir temp;
    // One level below the temporary folder, so that anything written beside the base folder shows
    // up in the check of temp.path() at the end. The name goes through from_utf8 because on
    // Windows a narrow string given to fs::path is read in the system code page, not as UTF-8.
    const fs::path base = temp.path() / platform::from_utf8("資料");
    fs::create_directories(base);
    const fs::path document = base / platform::from_utf8("報告.docx");
    ASSERT_TRUE(GetParam().package.write(document));
    run::MessageQueue queue;

    // With no conversion the files must come out byte for byte, which is what lets the snapshot be
    // compared with the bytes put in.
    const ExtractionResult result =
        extract_from_office(document, base, ConversionFormat::none, queue);

    // The output folder is named after the document without its extension, with "media" added:
    // 報告.docx gives 報告media.
    const fs::path output = base / platform::from_utf8("報告media");
    // Finding nothing is a result of its own, not a failure, and must leave neither an empty
    // output folder nor a work folder behind.
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(result.is_no_media()) << result.to_string();
        EXPECT_EQ(test::list_names(base), std::vector<std::string>{"報告.docx"});
    } else {
        ASSERT_TRUE(result.is_output_folder()) << result.to_string();
        // Both sides are complete maps, so an extra file fails the case just as a missing or
        // altered one does.
        EXPECT_EQ(test::snapshot_tree(output), GetParam().expected);
        EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告.docx", "報告media"}));
    }
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"資料"});
    EXPECT_TRUE(queue.empty());
}

// Relative to word, so it names word/media/a.png, a file the media folder already supplies. Cases
// using it also check that such a picture is not written a second time as a_2.png.
const Relationship to_a{image_relationship, "media/a.png", ""};

// The number goes before the extension: with a.png taken, the next picture becomes a_2.png. A
// folder takes a name as well, so beside the folder sub the part media/sub becomes sub_2. In
// named_twice_written_once "/media/c.gif" and "../media/c.gif" both resolve to media/c.gif and
// give one file. CON is a reserved device name on Windows even with an extension, hence _CON.png.
// In the external case media/c.gif does exist in the package, so only the External mode keeps it
// out.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTheMediaFolder,
    ::testing::Values(
        // As before: pictures all in the media folder give that folder alone.
        PackageCase{
            "all_in_the_media_folder",
            docx({to_a}, {{"word/media/a.png", picture_a}, {"word/media/b.png", picture_b}}),
            Files{{"a.png", picture_a}, {"b.png", picture_b}}},
        PackageCase{"top_level_media_beside_the_media_folder",
                    docx({to_a, {image_relationship, "/media/c.gif", ""}},
                         {{"word/media/a.png", picture_a}, {"media/c.gif", picture_c}}),
                    Files{{"a.png", picture_a}, {"c.gif", picture_c}}},
        PackageCase{
            "only_top_level_media",
            docx({{image_relationship, "../media/c.gif", ""}}, {{"media/c.gif", picture_c}}),
            Files{{"c.gif", picture_c}}},
        // The media folder's own file keeps its name; the other takes the next free one.
        PackageCase{"name_taken_by_the_media_folder",
                    docx({to_a, {image_relationship, "/media/a.png", ""}},
                         {{"word/media/a.png", picture_a}, {"media/a.png", picture_b}}),
                    Files{{"a.png", picture_a}, {"a_2.png", picture_b}}},
        PackageCase{
            "two_of_one_name_outside",
            docx({{image_relationship, "/x/a.png", ""}, {image_relationship, "/y/a.png", ""}},
                 {{"x/a.png", picture_a}, {"y/a.png", picture_b}}),
            Files{{"a.png", picture_a}, {"a_2.png", picture_b}}},
        PackageCase{"a_folder_of_that_name_in_the_media_folder",
                    docx({{image_relationship, "/media/sub", ""}},
                         {{"word/media/sub/a.png", picture_a}, {"media/sub", picture_b}}),
                    Files{{"sub/a.png", picture_a}, {"sub_2", picture_b}}},
        PackageCase{"named_twice_written_once",
                    docx({{image_relationship, "/media/c.gif", ""},
                          {image_relationship, "../media/c.gif", ""}},
                         {{"media/c.gif", picture_c}}),
                    Files{{"c.gif", picture_c}}},
        PackageCase{
            "device_name_made_safe",
            docx({{image_relationship, "/media/CON.png", ""}}, {{"media/CON.png", picture_a}}),
            Files{{"_CON.png", picture_a}}},
        PackageCase{"climbing_target_stays_in_the_package",
                    docx({{image_relationship, "../../../../c.gif", ""}}, {{"c.gif", picture_c}}),
                    Files{{"c.gif", picture_c}}},
        PackageCase{"external_and_missing_targets_give_nothing",
                    docx({{image_relationship, "/media/c.gif", "External"},
                          {image_relationship, "http://example.com/c.gif", ""},
                          {image_relationship, "/media/missing.png", ""}},
                         {{"media/c.gif", picture_c}}),
                    Files{}},
        PackageCase{"an_image_that_is_no_relationship_target",
                    docx({}, {{"media/c.gif", picture_c}}), Files{}}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.label; });

// A named picture that fails its check fails the document as a media file does.
TEST(OutsideTheMediaFolderDamage, APictureWithABadCrcIsDamage)
{
    test::TempDir temp;
    const fs::path document = temp / "a.docx";
    ASSERT_TRUE(docx({{image_relationship, "/media/c.gif", ""}}, {{"media/c.gif", picture_c}})
                    .write(document));
    const auto offset = test::find_in_file(document, picture_c);
    ASSERT_TRUE(offset);
    // One byte changes, the leading G of the signature, and the length stays the same. The
    // package's structure remains intact and only the recorded CRC no longer matches the data.
    ASSERT_TRUE(test::overwrite_in_file(document, *offset, "X"));
    run::MessageQueue queue;
    EXPECT_EQ(extract_from_office(document, temp.path(), ConversionFormat::none, queue).to_string(),
              office_text);
    // The failure must also clean up: no output folder with a partial picture and no work folder
    // may remain.
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"a.docx"});
}

// Converted as the media folder's files are.
TEST(OutsideTheMediaFolderConversion, PicturesOutsideAreConvertedToo)
{
    test::TempDir temp;
    const fs::path document = temp / "a.docx";
    // One picture lies in the media folder and one outside it, both real PNGs, since this test has
    // to decode them.
    ASSERT_TRUE(docx({to_a, {image_relationship, "/media/b.png", ""}},
                     {{"word/media/a.png", picture_a}, {"media/b.png", picture_b}})
                    .write(document));
    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_office(document, temp.path(), ConversionFormat::jpeg, queue);
    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    // The full listing shows that the JPEGs replace the PNGs instead of joining them, and that
    // both pictures end up in the same folder.
    EXPECT_EQ(test::list_names(result.folder()), (std::vector<std::string>{"a.jpeg", "b.jpeg"}));
    EXPECT_TRUE(queue.empty());
}

} // namespace
} // namespace pixelsieve::engine
