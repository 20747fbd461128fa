// Manifest paths and hrefs resolved to part names, and the manifests read for their pictures.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/office/PartNames.h"
#include "engine/package/EpubContainer.h"
#include "engine/package/EpubManifest.h"
#include "engine/package/OpenDocumentManifest.h"
#include "tests/support/PackageFixtures.h"

namespace pixelsieve::engine {
namespace {

using Components = std::vector<std::string>;

// Checks on plain strings, without any file, how references become part names and which pictures
// the manifests list. A table runs resolve_part_reference for three kinds of reference, which
// differ in decoding, rooted paths and climbing past the root. The other tests give XML text to
// the OpenDocument and EPUB readers, whose pictures carry such resolved components. Both picture
// readers return no value for XML that is not well-formed, which differs from an empty list.
struct ReferenceCase {
    std::string label;
    Components base;
    std::string reference;
    PartReference kind;
    Components expected; // empty: refused
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.label;
}

class PartReferences : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(PartReferences, ResolveOrAreRefused)
{
    const ReferenceCase& c = GetParam();
    // A refusal is an empty vector, so a case that expects {} passes only when no component at all
    // comes back.
    EXPECT_EQ(resolve_part_reference(c.base, c.reference, c.kind), c.expected);
}

// A manifest path is taken literally, so "%20" stays as it is. An href is cut at "?" or "#" and
// percent-decoded. A relationship target may start at the root, and ".." stops there instead of
// being refused.
const auto path = PartReference::manifest_path;
const auto href = PartReference::manifest_href;
const auto target = PartReference::relationship_target;

// From the base OEBPS, "images/a%20b%2Bc.png" gives OEBPS, images, "a b+c.png", while "%zz" and
// "%4." are no hex pairs and stay. "%2e%2e/%2e%2e/a.png" is refused like "../../a.png", which
// shows that ".." counts after decoding too: the first one uses up OEBPS and the second has
// nothing left to remove. The same climb from "word" as a relationship target gives a.png.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartReferences,
    ::testing::Values(
        ReferenceCase{"plain_path", {}, "Pictures/a.png", path, {"Pictures", "a.png"}},
        ReferenceCase{"path_is_not_decoded", {}, "a%20b.png", path, {"a%20b.png"}},
        ReferenceCase{
            "path_dot_segments", {}, "./x/../Pictures/a.png", path, {"Pictures", "a.png"}},
        ReferenceCase{"path_climbing_out", {}, "x/../../a.png", path, {}},
        ReferenceCase{"path_rooted", {}, "/a.png", path, {}},
        ReferenceCase{"path_drive", {}, "C:/a.png", path, {}},
        ReferenceCase{"path_backslash_drive", {}, "\\\\server\\share\\a.png", path, {}},
        ReferenceCase{"href_decoded",
                      {"OEBPS"},
                      "images/a%20b%2Bc.png",
                      href,
                      {"OEBPS", "images", "a b+c.png"}},
        ReferenceCase{
            "href_bad_escape_kept", {"OEBPS"}, "a%zz%4.png", href, {"OEBPS", "a%zz%4.png"}},
        ReferenceCase{
            "href_query_and_fragment", {"OEBPS"}, "a.png?x=1#y", href, {"OEBPS", "a.png"}},
        ReferenceCase{"href_up_one",
                      {"OEBPS", "text"},
                      "../images/a.png",
                      href,
                      {"OEBPS", "images", "a.png"}},
        ReferenceCase{"href_climbing_out", {"OEBPS"}, "../../a.png", href, {}},
        ReferenceCase{"href_encoded_climbing_out", {"OEBPS"}, "%2e%2e/%2e%2e/a.png", href, {}},
        ReferenceCase{"href_url", {"OEBPS"}, "https://example.com/a.png", href, {}},
        ReferenceCase{"href_empty", {"OEBPS"}, "#only-a-fragment", href, {}},
        ReferenceCase{"target_rooted", {"word"}, "/media/a.png", target, {"media", "a.png"}},
        ReferenceCase{"target_past_the_root", {"word"}, "../../a.png", target, {"a.png"}},
        ReferenceCase{"target_url", {"word"}, "mailto:a@b", target, {}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return info.param.label; });

// An encrypted picture is listed with its flag and not dropped, so that extraction can report it
// by name.
TEST(OpenDocumentManifest, ListsImagesButTheThumbnailAndMarksEncryptedOnes)
{
    const auto pictures = opendocument_pictures(test::opendocument_manifest({
        {"Pictures/a.png", "image/png"},
        {"Thumbnails/thumbnail.png", "image/png"},
        {"Pictures/b.jpg", "image/jpeg", true},
        {"content.xml", "text/xml"},
        {"c.svg", "image/svg+xml"},
    }));
    ASSERT_TRUE(pictures);
    // The size is asserted before the list is indexed. Three of the five entries remain: the
    // thumbnail goes because of its folder, content.xml because of its type.
    ASSERT_EQ(pictures->size(), 3u);
    EXPECT_EQ((*pictures)[0].components, (Components{"Pictures", "a.png"}));
    EXPECT_FALSE((*pictures)[0].encrypted);
    EXPECT_EQ((*pictures)[1].components, (Components{"Pictures", "b.jpg"}));
    EXPECT_TRUE((*pictures)[1].encrypted);
    EXPECT_EQ((*pictures)[2].components, (Components{"c.svg"}));
    EXPECT_FALSE((*pictures)[2].encrypted);
}

TEST(OpenDocumentManifest, ElementsOfAnotherNamespaceCountForNothing)
{
    // The local names are those of a real manifest and only the namespace differs, so a reader
    // that matched by name alone would list a.png.
    const auto pictures = opendocument_pictures(
        "<m:manifest xmlns:m=\"urn:example\"><m:file-entry m:full-path=\"a.png\" "
        "m:media-type=\"image/png\"/></m:manifest>");
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->empty());
    // The tag never closes, so there is no value; the foreign manifest above did give a list,
    // though an empty one.
    EXPECT_FALSE(opendocument_pictures("<manifest"));
    EXPECT_FALSE(opendocument_pictures(""));
}

TEST(EpubContainer, TakesTheRootfileOfThePackageType)
{
    EXPECT_EQ(epub_package_document(test::epub_container("OEBPS/content.opf")),
              (Components{"OEBPS", "content.opf"}));
    // The PDF rootfile stands first, so taking the first one without looking at its media type
    // would give book.pdf.
    const std::string two =
        "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
        "<rootfile full-path=\"book.pdf\" media-type=\"application/pdf\"/>"
        "<rootfile full-path=\"book.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>";
    EXPECT_EQ(epub_package_document(two), (Components{"book.opf"}));
    // A container without a rootfile gives empty components, the same sign that a refused
    // reference gives.
    EXPECT_TRUE(epub_package_document("<container/>").empty());
}

TEST(EpubManifest, ItemsOfImageTypesOnly)
{
    // Hrefs are resolved against the folder of the package document, so OEBPS/content.opf and
    // "a.png" give OEBPS, a.png. "Image/GIF" shows that the case of the media type doesn't matter.
    const auto pictures = epub_pictures(
        {"OEBPS", "content.opf"},
        test::epub_opf({{"a.png", "image/png"}, {"b.css", "text/css"}, {"c.gif", "Image/GIF"}}));
    ASSERT_TRUE(pictures);
    ASSERT_EQ(pictures->size(), 2u);
    EXPECT_EQ((*pictures)[0].components, (Components{"OEBPS", "a.png"}));
    EXPECT_EQ((*pictures)[1].components, (Components{"OEBPS", "c.gif"}));
    EXPECT_FALSE(epub_pictures({"content.opf"}, "<package><manifest>"));
}

} // namespace
} // namespace pixelsieve::engine
