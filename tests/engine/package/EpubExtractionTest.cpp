// extract_from_epub: a publication LibreOffice wrote, and EPUBs made here for the container,
// the package document's hrefs, encryption and damage.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "engine/package/EpubExtraction.h"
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
using test::OpfItem;
using test::ZipBuilder;
using Files = std::map<std::string, std::string>;

// Expected word for word wherever the package cannot be understood: no ZIP, no usable container,
// or an OPF that is missing or not well formed.
const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

TEST(EpubFromLibreOffice, OutputIsTheManifestsImagesByteForByte)
{
    test::TempDir temp;
    const fs::path document = temp / "説明書.epub";
    fs::copy_file(fs::path(PIXELSIEVE_PACKAGE_FIXTURES) / "poi_VariousPictures.epub", document);
    Files expected;
    // The expected files come from the fixture itself. The prefix "OEBPS/images/" is 13 characters
    // long, so substr(13) leaves the bare file name. A fixture that cannot be read yields an empty
    // list, which the count below turns into a failure.
    for (const auto& entry :
         test::read_zip_entries(document).value_or(std::vector<test::ZipEntryData>{}))
        if (entry.raw_name.starts_with("OEBPS/images/"))
            expected[entry.raw_name.substr(13)] = entry.data;
    // Without this, an unreadable fixture would leave nothing to compare, and an empty output
    // folder would pass.
    ASSERT_EQ(expected.size(), 5u);
    run::MessageQueue queue;

    const ExtractionResult result =
        extract_from_epub(document, temp.path(), ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(result.folder(), temp.path() / platform::from_utf8("説明書media"));
    EXPECT_EQ(test::snapshot_tree(result.folder()), expected);
    // The document and its media folder must be the only names left, so a leftover work folder
    // would fail here.
    EXPECT_EQ(test::list_names(temp.path()),
              (std::vector<std::string>{"説明書.epub", "説明書media"}));
    EXPECT_TRUE(queue.empty());
}

// The two pictures differ in size and so in bytes, which lets a case tell which of two entries
// ended up under a name.
const std::string picture_a = test::png_bytes(2, 2);
const std::string picture_b = test::png_bytes(3, 1, {0, 0, 255, 255});
const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";

struct EpubCase {
    std::string label;
    ZipBuilder package;
    std::string result; // "" for an output folder holding `expected`, else the result text
    // Maps names inside the output folder to their bytes. The comparison is exact, so an extra
    // file fails a case just as a missing one does.
    Files expected;
};

void PrintTo(const EpubCase& c, std::ostream* os)
{
    *os << c.label;
}

// Takes the builder by value and returns it, so calls can be nested in the table below without
// changing the builder they start from.
ZipBuilder with_file(ZipBuilder builder, const std::string& name, const std::string& data)
{
    builder.file(name, data);
    return builder;
}

// Leaves the OPF out, so a container that names one points at nothing unless the case adds it with
// with_file(). The picture is there so that an extraction that searched the package for images
// instead of following the container would be caught.
ZipBuilder container_only(const std::string& container)
{
    ZipBuilder builder;
    builder.file("mimetype", "application/epub+zip");
    builder.file("META-INF/container.xml", container);
    builder.file("OEBPS/a.png", picture_a);
    return builder;
}

// Names the same algorithm for each entry, so the font and image cases differ only in which entry
// is listed. URIs start at the package root, unlike the manifest's hrefs, and go in unescaped, so
// callers must pass them percent-encoded and free of XML special characters.
std::string encryption_of(const std::vector<std::string>& uris)
{
    std::string xml = "<?xml version=\"1.0\"?><encryption "
                      "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                      "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">";
    for (const auto& uri : uris)
        xml += "<enc:EncryptedData><enc:EncryptionMethod "
               "Algorithm=\"http://www.idpf.org/2008/embedding\"/><enc:CipherData>"
               "<enc:CipherReference URI=\"" +
               uri + "\"/></enc:CipherData></enc:EncryptedData>";
    return xml + "</encryption>";
}

class EpubCases : public ::testing::TestWithParam<EpubCase> {};

TEST_P(EpubCases, GiveTheirResultAndNothingOutside)
{
    const EpubCase& c = GetParam();
    test::TempDir temp;
    // The document sits one level below the temporary folder, so that a file written beside `base`
    // by an href that climbs out would be seen.
    const fs::path base = temp / "base";
    fs::create_directories(base / platform::from_utf8("本media"));
    // Left from an earlier run, as it were. A success must replace the folder's content, since
    // old.png is in no case's expected files; a failure must leave it untouched.
    ASSERT_TRUE(test::write_bytes(base / platform::from_utf8("本media") / "old.png", "old"));
    const fs::path document = base / platform::from_utf8("本.epub");
    ASSERT_TRUE(c.package.write(document));
    run::MessageQueue queue;

    const ExtractionResult result =
        extract_from_epub(document, base, ConversionFormat::none, queue);

    if (c.result.empty()) {
        ASSERT_TRUE(result.is_output_folder()) << result.to_string();
        EXPECT_EQ(test::snapshot_tree(result.folder()), c.expected);
    } else {
        EXPECT_EQ(result.to_string(), c.result);
        EXPECT_EQ(test::snapshot_tree(base / platform::from_utf8("本media")),
                  (Files{{"old.png", "old"}}));
    }
    // Holds for success and failure alike: no work folder stays beside the document, and the check
    // after it covers the level above.
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"本.epub", "本media"}));
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"base"});
}

// The second x.png becomes x_2.png. The media type decides what is an image, so a.png declared as
// application/octet-stream gives "No Media". The root holds an escaped.png, so "../../escaped.png"
// cut back to the root would bring in picture_b; such hrefs must be skipped while a.png still
// comes out. An encrypted font does no harm, but an encrypted image fails the whole document, and
// the message names it as the href spells it, still encoded and without its folder: a%20b.png.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpubCases,
    ::testing::Values(
        // EPUB 3, the OPF in a folder: hrefs relative to it, percent-decoded.
        EpubCase{"hrefs_relative_to_the_opf",
                 test::epub_with("OEBPS/content.opf",
                                 {{"images/my%20cover.png", "image/png"},
                                  {"../shared/logo.svg", "image/svg+xml"},
                                  {"text/ch1.xhtml", "application/xhtml+xml"},
                                  {"images/b.png#frag", "image/png"}},
                                 {{"OEBPS/images/my cover.png", picture_a},
                                  {"shared/logo.svg", svg},
                                  {"OEBPS/text/ch1.xhtml", "<html/>"},
                                  {"OEBPS/images/b.png", picture_b}}),
                 "", Files{{"my cover.png", picture_a}, {"logo.svg", svg}, {"b.png", picture_b}}},
        // EPUB 2 keeps its OPF at the root.
        EpubCase{"opf_at_the_root",
                 test::epub_with("content.opf", {{"pics/a.png", "image/png"}},
                                 {{"pics/a.png", picture_a}}),
                 "", Files{{"a.png", picture_a}}},
        EpubCase{"one_name_in_two_folders",
                 test::epub_with("OPS/book.opf",
                                 {{"a/x.png", "image/png"}, {"b/x.png", "image/png"}},
                                 {{"OPS/a/x.png", picture_a}, {"OPS/b/x.png", picture_b}}),
                 "", Files{{"x.png", picture_a}, {"x_2.png", picture_b}}},
        EpubCase{"hrefs_that_leave_the_package_or_are_urls",
                 test::epub_with("OEBPS/content.opf",
                                 {{"../../escaped.png", "image/png"},
                                  {"/OEBPS/a.png", "image/png"},
                                  {"http://example.com/a.png", "image/png"},
                                  {"file:///etc/a.png", "image/png"},
                                  {"%2E%2E/%2E%2E/escaped.png", "image/png"},
                                  {"a.png", "image/png"}},
                                 {{"escaped.png", picture_b}, {"OEBPS/a.png", picture_a}}),
                 "", Files{{"a.png", picture_a}}},
        EpubCase{"no_image_item",
                 test::epub_with("OEBPS/content.opf", {{"a.png", "application/octet-stream"}},
                                 {{"OEBPS/a.png", picture_a}}),
                 "No Media", Files{}},
        EpubCase{
            "only_fonts_obfuscated",
            with_file(test::epub_with("OEBPS/content.opf", {{"a.png", "image/png"}},
                                      {{"OEBPS/a.png", picture_a}, {"OEBPS/font.otf", "font"}}),
                      "META-INF/encryption.xml", encryption_of({"OEBPS/font.otf"})),
            "", Files{{"a.png", picture_a}}},
        EpubCase{"encrypted_image",
                 with_file(test::epub_with("OEBPS/content.opf", {{"a%20b.png", "image/png"}},
                                           {{"OEBPS/a b.png", picture_a}}),
                           "META-INF/encryption.xml", encryption_of({"OEBPS/a%20b.png"})),
                 "エラー: 暗号化されたエントリは展開できません: a%20b.png", Files{}},
        EpubCase{"no_container", ZipBuilder().file("mimetype", "application/epub+zip"), office_text,
                 Files{}},
        EpubCase{"container_without_rootfile",
                 container_only("<?xml version=\"1.0\"?><container "
                                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                                "<rootfiles/></container>"),
                 office_text, Files{}},
        EpubCase{"rootfile_that_climbs_out", container_only(test::epub_container("../content.opf")),
                 office_text, Files{}},
        EpubCase{"rootfile_missing", container_only(test::epub_container("OEBPS/content.opf")),
                 office_text, Files{}},
        EpubCase{"opf_not_well_formed",
                 with_file(container_only(test::epub_container("OEBPS/content.opf")),
                           "OEBPS/content.opf",
                           "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>"),
                 office_text, Files{}},
        EpubCase{"container_with_a_dtd",
                 container_only("<?xml version=\"1.0\"?><!DOCTYPE container SYSTEM "
                                "\"file:///etc/passwd\">" +
                                test::epub_container("OEBPS/content.opf").substr(39)),
                 office_text, Files{}}),
    [](const ::testing::TestParamInfo<EpubCase>& info) { return info.param.label; });

TEST(EpubDamage, NotAZipIsTheOfficeText)
{
    test::TempDir temp;
    const fs::path document = temp / "a.epub";
    // Starts with the signature of a local header but has no directory or end record, so looking
    // at the first four bytes alone would accept it. The space after \x04 also ends the hex
    // escape.
    ASSERT_TRUE(test::write_bytes(document, "PK\x03\x04 truncated"));
    run::MessageQueue queue;
    EXPECT_EQ(extract_from_epub(document, temp.path(), ConversionFormat::none, queue).to_string(),
              office_text);
    // The refusal must come without an output folder or work folder left behind.
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"a.epub"});
}

} // namespace
} // namespace pixelsieve::engine
