/*
 * Builds small PDF documents in a temporary folder, runs the extraction on them and checks the
 * files left on disk together with the result and its failure text. Most tests follow one path:
 * fill a PdfBuilder, write its bytes through the fixture, call extract(), then compare file names,
 * bytes or decoded pixels. The expected output folder sits next to the document and is named after
 * its stem, so a test can put an earlier folder there first and see whether it is replaced,
 * removed or left alone. Parameterised suites pair a document builder with an expected order or a
 * piece of the failure text. Cases that need a full disk run the extraction in a child process
 * with a file size limit and compare the text it sends back.
 */
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FileNames.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/PngRows.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::ref;
using test::xobject_resources;

// PDF failure texts start with this. The tests check it with rfind(kPrefix, 0) == 0, which can
// match at position 0 alone, so a prefix further inside the text doesn't count.
const std::string kPrefix = "PDF/AIの解析エラー: ";

// What one run gave back: its result and the messages it queued. The initial result is a
// placeholder that extract() overwrites.
struct Outcome {
    ExtractionResult result = ExtractionResult::no_media();
    std::vector<run::RunMessage> messages;
};

// Runs one extraction with a queue of its own, so the messages in the outcome belong to this call
// and not to an earlier one in the same test.
Outcome extract(const fs::path& document, const fs::path& base,
                ConversionFormat format = ConversionFormat::none)
{
    run::MessageQueue queue;
    Outcome run;
    run.result = extract_from_pdf(document, base, format, queue);
    run.messages = queue.drain();
    return run;
}

// Distinct small JPEGs: MuPDF hands DCT streams out unchanged, so each file can be told
// apart by its bytes.
std::vector<std::string> distinct_jpegs(int count)
{
    // The colour is derived from the index: image 0 gets red 0 and blue 200, image 3 gets red 120
    // and blue 110. Both values stay within a byte up to a count of 7; at index 7 red would be 280
    // and blue -10, and the casts would wrap.
    std::vector<std::string> jpegs;
    for (int i = 0; i < count; ++i)
        jpegs.push_back(test::jpeg_bytes(
            8, 8,
            {static_cast<std::uint8_t>(40 * i), 90, static_cast<std::uint8_t>(200 - 30 * i)}));
    return jpegs;
}

// Shared ground for the tests here: one temporary folder, a base folder inside it, and helpers
// that derive the document path and the output path from the same stem. The default arguments of
// those helpers must keep agreeing, or a test would look for its output in the wrong place.
class PdfExtraction : public ::testing::Test {
  protected:
    // A Japanese folder name with a space, and a document name of the same kind.
    fs::path base() const { return dir_ / "出力 フォルダ"; }
    // Gives the path without creating anything; one test relies on that to name a document that
    // isn't there.
    fs::path document(std::string_view name = "資料 一.pdf") const
    {
        return base() / platform::from_utf8(name);
    }
    // The stem and "media" are joined without a separator: "資料 一.pdf" gives the folder "資料
    // 一media", and "media.pdf" gives "mediamedia".
    fs::path output_folder(std::string_view stem = "資料 一") const
    {
        return base() / platform::from_utf8(std::string(stem) + "media");
    }
    // Writes the bytes under the base folder and returns the path to extract from.
    fs::path write_document(const std::string& bytes, std::string_view name = "資料 一.pdf") const
    {
        // base() is only a path until this call; without the folder the write below would have
        // nowhere to go.
        fs::create_directories(base());
        const fs::path path = document(name);
        // EXPECT and not ASSERT, because googletest's ASSERT macros return from the function
        // without a value and so can't be used in one that returns a path.
        EXPECT_TRUE(test::write_bytes(path, bytes));
        return path;
    }
    // An earlier run's output folder with one file in it.
    void leave_old_output(std::string_view stem = "資料 一") const
    {
        fs::create_directories(output_folder(stem));
        // No document in these tests has a page 9, so this name can't come from a new run: if it
        // is still there the old folder was kept, and if it is gone the folder was replaced or
        // removed.
        ASSERT_TRUE(test::write_bytes(output_folder(stem) / "img_9_9.png", "old"));
    }

    // Holds what the fixture's helpers write; base() is a folder within it.
    test::TempDir dir_;
};

// File names are img_<page>_<place>, both counted from 1. A page without images still uses up its
// number, and the extension tells whether the stream was handed out as it was or encoded as PNG.
TEST_F(PdfExtraction, NamesFilesAfterPageAndPlaceInThePageList)
{
    const auto jpegs = distinct_jpegs(2);
    PdfBuilder pdf;
    // An empty first page, so the first file has to be img_2_1 and not img_1_1.
    pdf.add_page("");
    const int first = pdf.add_jpeg_image(8, 8, jpegs[0]);
    const int red = pdf.add_rgb_image(3, 2, 255, 0, 0);
    pdf.add_page_with({first, red});
    pdf.add_page_with({pdf.add_jpeg_image(8, 8, jpegs[1])});
    const fs::path path = write_document(pdf.build());
    // An earlier run's folder, or an Office document's of the same stem: replaced whole.
    leave_old_output();

    // The old folder is in place by now, so the exact list of names below also proves that
    // img_9_9.png is gone.
    const Outcome run = extract(path, base());

    EXPECT_EQ(run.result, ExtractionResult::output_folder(output_folder()));
    EXPECT_EQ(test::list_names(output_folder()),
              (std::vector<std::string>{"img_2_1.jpeg", "img_2_2.png", "img_3_1.jpeg"}));
    // Compared byte for byte: a JPEG that was decoded and encoded again would show the same
    // picture and still fail here.
    EXPECT_EQ(test::read_bytes(output_folder() / "img_2_1.jpeg"), jpegs[0]);
    EXPECT_EQ(test::read_bytes(output_folder() / "img_3_1.jpeg"), jpegs[1]);
    const auto png = test::decode_image(output_folder() / "img_2_2.png");
    // ASSERT stops the test here, since the lines below dereference the decoded image.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 3);
    EXPECT_EQ(png->height, 2);
    // Column 2 of row 1 is the last pixel of a 3 x 2 image, so a swapped width and height or a
    // missing last row would show.
    EXPECT_EQ(png->at(2, 1).r, 255);
    EXPECT_EQ(png->at(2, 1).g, 0);
    EXPECT_TRUE(run.messages.empty());
}

// One image object used by pages 1 and 3 gives two files with the same bytes. The page number is
// part of the name, so a shared object isn't written just once.
TEST_F(PdfExtraction, ImageOnTwoPagesIsWrittenForEachPage)
{
    PdfBuilder pdf;
    const int image = pdf.add_rgb_image(4, 4, 0, 128, 255);
    pdf.add_page_with({image});
    pdf.add_page("");
    pdf.add_page_with({image});
    const fs::path path = write_document(pdf.build());

    EXPECT_TRUE(extract(path, base()).result.is_output_folder());

    EXPECT_EQ(test::list_names(output_folder()),
              (std::vector<std::string>{"img_1_1.png", "img_3_1.png"}));
    EXPECT_EQ(test::read_bytes(output_folder() / "img_1_1.png"),
              test::read_bytes(output_folder() / "img_3_1.png"));
}

// Four distinct JPEG image objects already in the builder.
struct Images {
    // PDF object numbers, at the same indexes as the JPEG bytes in jpegs, so a case can refer to
    // image n in both.
    std::vector<int> objects;
    std::vector<std::string> jpegs;
};

// Which images a page lists, and in which order, follows PyMuPDF 1.21.1's page.get_images().
struct ListCase {
    // Shown when a case fails, and turned into the test's name by the lambda at the end of the
    // suite.
    const char* name;
    // Builds a one-page document around the four images; returns the file.
    std::function<std::string(PdfBuilder&, const Images&)> build;
    std::vector<int> expected; // indexes into the images, in the page list's order
};

// Googletest finds this function through the type's namespace and calls it to print a parameter.
// Without it a failing case would be shown as a dump of the struct's raw bytes. The other case
// types below have the same hook.
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the folder helpers from the fixture and the case from WithParamInterface; the fixture
// already derives from testing::Test, so the parameter interface is added without a second test
// base.
class PageImageList : public PdfExtraction, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PageImageList, ListsImagesAsPyMuPdfDoes)
{
    const ListCase& c = GetParam();
    PdfBuilder pdf;
    // The four images go into the file before the case builds its page. Those the case doesn't use
    // stay in the document as objects no page lists, and they must not be written.
    Images images{{}, distinct_jpegs(4)};
    for (const auto& jpeg : images.jpegs)
        images.objects.push_back(pdf.add_jpeg_image(8, 8, jpeg));
    // The builder runs here, inside the write, and returns the finished file; images.objects has
    // to be complete by then.
    const fs::path path = write_document(c.build(pdf, images));
    const auto& jpegs = images.jpegs;

    const Outcome run = extract(path, base());

    ASSERT_TRUE(run.result.is_output_folder()) << run.result.to_string();
    std::vector<std::string> expected_names;
    // Names follow the position in the list, not the index of the image: with {3, 1} expected,
    // img_1_1.jpeg must hold jpegs[3] and img_1_2.jpeg must hold jpegs[1].
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        expected_names.push_back("img_1_" + std::to_string(i + 1) + ".jpeg");
    // ASSERT, because the byte comparison below reads these names and would only add noise if the
    // list were already wrong.
    ASSERT_EQ(test::list_names(output_folder()), expected_names);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(test::read_bytes(output_folder() / expected_names[i]), jpegs[c.expected[i]])
            << expected_names[i];
}

// One way of nesting or naming images per case. The number lists are indexes into the four images,
// written in the order in which the files must be numbered.
INSTANTIATE_TEST_SUITE_P(
    Structures, PageImageList,
    ::testing::Values(
        ListCase{"page images first, then forms depth-first",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     const int inner = pdf.add_form(xobject_resources({im[3]}));
                     // The form names its nested form before its own image 2, yet image 2 must be
                     // listed before image 3 from inside the nested one: at each level shown here
                     // the images come before the contents of the forms.
                     const int outer = pdf.add_form(xobject_resources({inner, im[2]}));
                     // The outer form stands first in the page's dictionary, but images 0 and 1
                     // still take the first two places.
                     pdf.add_page_with({outer, im[0], im[1]});
                     return pdf.build();
                 },
                 {0, 1, 2, 3}},
        ListCase{"an image reached twice is listed twice",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     // The same object is named once by the page and once by a form inside it. Two
                     // files with equal bytes are expected, so repeated images are not merged.
                     pdf.add_page_with({im[0], pdf.add_form(xobject_resources({im[0]}))});
                     return pdf.build();
                 },
                 {0, 0}},
        ListCase{"forms that contain each other",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     // The number is reserved first because b has to refer to a before a's own
                     // dictionary can be written, and that dictionary in turn refers to b.
                     const int a = pdf.reserve();
                     const int b = pdf.add_form(xobject_resources({im[2], a}));
                     pdf.set_stream(a,
                                    "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " +
                                        xobject_resources({im[1], b}),
                                    "");
                     // The walk goes page, a, b, and there meets a again. It has to end with
                     // images 0, 1 and 2 listed once each, not loop or list image 1 twice.
                     pdf.add_page_with({im[0], a});
                     return pdf.build();
                 },
                 {0, 1, 2}},
        ListCase{"a form whose resources are the page's own",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     // Another loop, this time through the resources: the dictionary holds the
                     // form and the form points back at the same dictionary. Image 0 is expected
                     // once, although both the page and the form name it.
                     const int resources = pdf.reserve();
                     const int form = pdf.add_form(ref(resources));
                     pdf.set(resources, xobject_resources({im[0], form}));
                     pdf.add_page(ref(resources));
                     return pdf.build();
                 },
                 {0}},
        ListCase{"a form met again is entered once, the XObjects after it still are",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     const int form = pdf.add_form(xobject_resources({im[1]}));
                     const int other = pdf.add_form(xobject_resources({im[2]}));
                     // The second mention of the form adds nothing, so image 1 appears once, and
                     // the walk must still go on to the form after it to reach image 2.
                     pdf.add_page_with({im[0], form, form, other});
                     return pdf.build();
                 },
                 // PyMuPDF 1.21.1 stops at the second `form` and loses the third image.
                 {0, 1, 2}},
        ListCase{"resources inherited from the page tree",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     // The page has no resources of its own, so they must come from its parent in
                     // the page tree. Image 3 is named before image 1, and the list keeps that
                     // order although image 1 is the earlier object.
                     pdf.set_inherited_resources(xobject_resources({im[3], im[1]}));
                     pdf.add_page("");
                     return pdf.build();
                 },
                 {3, 1}},
        ListCase{"soft masks, non-images and broken entries are not listed",
                 [](PdfBuilder& pdf, const Images& images) {
                     const auto& im = images.objects;
                     // The third image gets the second as its soft mask.
                     pdf.set_stream(im[2],
                                    "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                    "/Filter /DCTDecode /SMask " +
                                        ref(im[1]),
                                    images.jpegs[2]);
                     // Besides the real image the dictionary holds an integer, a null and an
                     // XObject of another subtype. Image 2 is the only one listed: the three odd
                     // entries are skipped without failing the page, and image 1 is reachable only
                     // as a mask.
                     pdf.add_page("<< /XObject << /A " + ref(im[2]) + " /B 42 /C null /D " +
                                  ref(pdf.add("<< /Subtype /PS >>")) + " >> >>");
                     return pdf.build();
                 },
                 {2}}),
    [](const auto& info) {
        // Googletest accepts only letters, digits and underscores in a parameter's name, so other
        // characters become underscores: "page images first, then" turns into
        // "page_images_first__then". Two case names must not become equal this way.
        std::string name = info.param.name;
        // The cast to unsigned char below is needed because std::isalnum is undefined for negative
        // values, which a plain char can have.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A document that was read through and holds no image has an empty output, so the folder of an
// earlier run goes, even with a file in it. A document with no pages at all is treated differently
// further down.
TEST_F(PdfExtraction, PagesWithoutImagesGiveNoMediaAndRemoveTheOldFolder)
{
    PdfBuilder pdf;
    pdf.add_page("");
    // One page has no resources and the other has resources that name no image; neither may count
    // as media.
    pdf.add_page(xobject_resources({}));
    const fs::path path = write_document(pdf.build());
    leave_old_output();

    EXPECT_TRUE(extract(path, base()).result.is_no_media());

    EXPECT_FALSE(fs::exists(output_folder()));
}

// A character outside the Basic Multilingual Plane in the folder's name: on Windows the path
// is one wide string, and MuPDF's own UTF-8 open lost such characters. The export threads open
// their copies of the document by the same path.
TEST_F(PdfExtraction, FolderNamedWithAnEmojiExtracts)
{
    const auto jpegs = distinct_jpegs(2);
    PdfBuilder pdf;
    // The two pages hold a JPEG and an image to be encoded, in opposite order, so the names below
    // show that numbers follow the page's list and not the kind of file or the moment it was
    // finished.
    pdf.add_page_with({pdf.add_jpeg_image(8, 8, jpegs[0]), pdf.add_rgb_image(64, 64, 1, 2, 3)});
    pdf.add_page_with({pdf.add_rgb_image(64, 48, 4, 5, 6), pdf.add_jpeg_image(8, 8, jpegs[1])});
    // The escapes are the four UTF-8 bytes of one character above U+FFFF, which takes two units in
    // a Windows wide string. The folder and the document name both contain it.
    const fs::path folder = base() / platform::from_utf8("写真 \xF0\x9F\x98\x80");
    fs::create_directories(folder);
    const fs::path path = folder / platform::from_utf8("\xF0\x9F\x98\x80 図.pdf");
    ASSERT_TRUE(test::write_bytes(path, pdf.build()));

    run::MessageQueue queue;
    // Called directly and not through extract(), which has no way to pass the last argument.
    const ExtractionResult result =
        extract_from_pdf(path, folder, ConversionFormat::none, queue, 4);

    const fs::path output = folder / platform::from_utf8("\xF0\x9F\x98\x80 図media");
    EXPECT_EQ(result, ExtractionResult::output_folder(output)) << result.to_string();
    EXPECT_EQ(test::list_names(output), (std::vector<std::string>{"img_1_1.jpeg", "img_1_2.png",
                                                                  "img_2_1.png", "img_2_2.jpeg"}));
    EXPECT_EQ(test::read_bytes(output / "img_2_2.jpeg"), jpegs[1]);
}

// With no page to read, the result is still "no media", but an existing output folder is kept,
// unlike for a document whose pages simply have no images. The first half checks that no folder
// appears, the second that an old one stays unchanged.
TEST_F(PdfExtraction, DocumentWithoutPagesTouchesNothing)
{
    const fs::path path = write_document(PdfBuilder().build());

    EXPECT_TRUE(extract(path, base()).result.is_no_media());
    EXPECT_FALSE(fs::exists(output_folder()));

    leave_old_output();
    const auto before = test::snapshot_tree(base());
    EXPECT_TRUE(extract(path, base()).result.is_no_media());
    EXPECT_EQ(test::snapshot_tree(base()), before);
}

// A file that can't be read as a PDF, with the name it is stored under and a part of the reason
// the user must be told.
struct BrokenCase {
    const char* name;
    // Its stem decides where the old output folder goes, and its extension takes part too: one
    // case is an .ai file.
    const char* file_name;
    std::string bytes;
    const char* reason_part; // the reason must say this
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both tests below run with each broken file: one with a filled old folder, which must stay, and
// one with an empty old folder, which must go.
class UnreadableDocument : public PdfExtraction,
                           public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(UnreadableDocument, FailsAndLeavesAFullOldFolderAlone)
{
    const BrokenCase& c = GetParam();
    const fs::path path = write_document(c.bytes, c.file_name);
    // Takes the stem from the case's file name, so the old folder lies exactly where this
    // document's output would go: "メモ.pdf" gives "メモmedia".
    const std::string stem = engine::stem(c.file_name);
    leave_old_output(stem);
    // Taken after the document and the old folder are written, so that a later difference can only
    // come from the extraction.
    const auto before = test::snapshot_tree(base());

    const Outcome run = extract(path, base());

    ASSERT_TRUE(run.result.is_failure());
    const std::string& text = run.result.failure_text();
    EXPECT_EQ(text.rfind(kPrefix, 0), 0u) << text;
    // A text that is just the prefix would pass the check above while telling the user nothing.
    EXPECT_GT(text.size(), kPrefix.size()) << "the reason is missing";
    EXPECT_NE(text.find(c.reason_part), std::string::npos) << text;
    EXPECT_EQ(test::snapshot_tree(base()), before);
}

// The counterpart of the test above: a failed read still clears an output folder that holds
// nothing, so no empty folder is left as the apparent result.
TEST_P(UnreadableDocument, RemovesAnEmptyOldFolder)
{
    const BrokenCase& c = GetParam();
    const fs::path path = write_document(c.bytes, c.file_name);
    const fs::path old = output_folder(engine::stem(c.file_name));
    fs::create_directories(old);

    EXPECT_TRUE(extract(path, base()).result.is_failure());
    EXPECT_FALSE(fs::exists(old));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableDocument,
    ::testing::Values(
        BrokenCase{"text_named_pdf", "メモ.pdf", "これはPDFではありません\n",
                   "PDF文書ではありません"},
        BrokenCase{"empty_file", "空 ファイル.pdf", "", "ファイルが空です"},
        BrokenCase{"postscript_only_illustrator", "イラスト.ai",
                   "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n"
                   "%%BoundingBox: 0 0 100 100\nnewpath 0 0 moveto 100 100 lineto stroke\n"
                   "showpage\n%%EOF\n",
                   "PostScript"},
        BrokenCase{"encrypted", "秘密.pdf",
                   [] {
                       // Standard security handler, revision 2: MuPDF asks for a password
                       // unless the empty one opens it; this /U matches no password.
                       PdfBuilder pdf;
                       // A document that is otherwise complete, so encryption is the one reason it
                       // can't be read.
                       pdf.add_page("");
                       std::string file = pdf.build();
                       // The /O and /U strings are 64 hex digits, the 32 bytes each that revision
                       // 2 calls for. A shorter string could be refused as malformed and give
                       // another reason than the one expected.
                       const std::string encrypt =
                           " /Encrypt << /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" +
                           std::string(64, 'a') + "> /U <" + std::string(64, 'b') +
                           "> >> /ID [<00112233445566778899aabbccddeeff> "
                           "<00112233445566778899aabbccddeeff>]";
                       // The entries go just before the end of the trailer dictionary. That is
                       // after the objects and the cross-reference table, so the offsets already
                       // written in the file stay right.
                       file.insert(file.find(" >>\nstartxref"), encrypt);
                       return file;
                   }(),
                   "暗号化されています"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the system won't open is told as such, in our words, not as MuPDF's parse error.
TEST_F(PdfExtraction, DocumentThatCannotBeOpenedIsAFileSystemFailure)
{
    // The base folder exists but the document is not written, so opening it is the step that
    // fails.
    fs::create_directories(base());
    leave_old_output();
    const auto before = test::snapshot_tree(base());

    const Outcome run = extract(document(), base());

    ASSERT_TRUE(run.result.is_failure()) << run.result.to_string();
    // The comparison ends at the opening parenthesis, because the words after it are not fixed by
    // this test. The path must appear in full and in UTF-8.
    EXPECT_EQ(run.result.failure_text().rfind(
                  kPrefix + "ファイルを開けません: " + platform::to_utf8(document()) + " (", 0),
              0u)
        << run.result.failure_text();
    EXPECT_EQ(test::snapshot_tree(base()), before);
}

// The same bytes under .ai and .pdf must give the same folder contents.
TEST_F(PdfExtraction, IllustratorFileIsReadAsPdf)
{
    const auto jpegs = distinct_jpegs(1);
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_jpeg_image(8, 8, jpegs[0]), pdf.add_rgb_image(2, 2, 9, 9, 9)});
    const std::string bytes = pdf.build();
    const fs::path ai = write_document(bytes, "イラスト.ai");
    // A second base folder is needed because both names have the stem "イラスト": side by side, the
    // two runs would write to the same output folder and the comparison would prove nothing.
    const fs::path pdf_base = base() / "pdf";
    fs::create_directories(pdf_base);
    ASSERT_TRUE(test::write_bytes(pdf_base / platform::from_utf8("イラスト.pdf"), bytes));

    const Outcome from_ai = extract(ai, base());
    const Outcome from_pdf = extract(pdf_base / platform::from_utf8("イラスト.pdf"), pdf_base);

    EXPECT_EQ(from_ai.result, ExtractionResult::output_folder(output_folder("イラスト")));
    EXPECT_TRUE(from_pdf.result.is_output_folder());
    EXPECT_EQ(test::snapshot_tree(output_folder("イラスト")),
              test::snapshot_tree(pdf_base / platform::from_utf8("イラストmedia")));
    EXPECT_EQ(test::list_names(output_folder("イラスト")),
              (std::vector<std::string>{"img_1_1.jpeg", "img_1_2.png"}));
}

// There is no old output folder here, so the images finished before the failure are kept. With an
// old folder in place a failure changes nothing, as the FailsMidway cases check.
TEST_F(PdfExtraction, FailureAtTheFifthImageKeepsTheFourBefore)
{
    const auto jpegs = distinct_jpegs(4);
    PdfBuilder pdf;
    std::vector<int> images;
    for (const auto& jpeg : jpegs)
        images.push_back(pdf.add_jpeg_image(8, 8, jpeg));
    // A JPX stream that is no JPEG 2000 file.
    images.push_back(pdf.add_stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                    "/Filter /JPXDecode",
                                    "not a JPEG 2000 codestream"));
    pdf.add_page_with({images[0], images[1], images[2]});
    // The damaged image is the fifth in reading order and the second on page 2, hence img_2_2 in
    // the failure. The good image after it must not appear as img_2_3: the run ends at the
    // failure.
    pdf.add_page_with({images[3], images[4], images[0]});
    const fs::path path = write_document(pdf.build());

    const Outcome run = extract(path, base());

    ASSERT_TRUE(run.result.is_failure());
    EXPECT_NE(run.result.failure_text().find("img_2_2"), std::string::npos)
        << run.result.failure_text();
    EXPECT_EQ(
        test::list_names(output_folder()),
        (std::vector<std::string>{"img_1_1.jpeg", "img_1_2.jpeg", "img_1_3.jpeg", "img_2_1.jpeg"}));
    EXPECT_EQ(test::read_bytes(output_folder() / "img_2_1.jpeg"), jpegs[3]);
}

// A document that fails midway replaces nothing: its folder is built beside and put in place
// only when complete, so the old output folder stays whole with the user's file in it, and
// nothing half-built stays beside it.
struct MidwayCase {
    const char* name;
    // Called in the test body, so a large document is built only when its own case runs.
    std::function<std::string()> document;
    // When set, the extraction runs in a child process under this limit on the size of files; when
    // empty it runs in the test process.
    std::optional<std::uintmax_t> file_size_limit; // a full disk midway
    const char* reason_part;
};

void PrintTo(const MidwayCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailsMidway : public PdfExtraction, public ::testing::WithParamInterface<MidwayCase> {};

TEST_P(FailsMidway, LeavesTheOldOutputFolderWholeAndNothingBeside)
{
    const MidwayCase& c = GetParam();
    if (c.file_size_limit)
        PIXELSIEVE_SKIP_WITHOUT_FORK();
    // Written here by the parent process, so the limit doesn't apply to the document itself, which
    // in the disk-full case is larger than the limit.
    const fs::path path = write_document(c.document());
    leave_old_output();
    ASSERT_TRUE(test::write_bytes(output_folder() / platform::from_utf8("メモ.txt"), "the user's"));
    // Covers the whole base folder and not just the output folder, so a work folder left beside it
    // would show up as a difference.
    const auto before = test::snapshot_tree(base());

    // Returns text, since that is what can be brought back from a child process; the direct run
    // uses the same form so that the checks below serve both.
    const auto run = [&] { return extract(path, base()).result.to_string(); };
    const std::string result =
        c.file_size_limit ? test::run_in_child(run, *c.file_size_limit).output : run();

    EXPECT_EQ(result.rfind(kPrefix, 0), 0u) << result;
    EXPECT_NE(result.find(c.reason_part), std::string::npos) << result;
    EXPECT_EQ(test::snapshot_tree(base()), before);
}

// Both cases finish at least one image before they fail, so there is something new that could
// wrongly replace the old folder.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailsMidway,
    ::testing::Values(
        MidwayCase{"damaged_object_after_good_images",
                   [] {
                       const auto jpegs = distinct_jpegs(2);
                       PdfBuilder pdf;
                       pdf.add_page_with({pdf.add_jpeg_image(8, 8, jpegs[0]),
                                          pdf.add_jpeg_image(8, 8, jpegs[1])});
                       // The bad stream stands alone on page 2, and the reason must give its name,
                       // img_2_1, together with its object.
                       pdf.add_page_with({pdf.add_stream(
                           "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                           "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                           "not a JPEG 2000 codestream")});
                       return pdf.build();
                   },
                   std::nullopt, "img_2_1 (オブジェクト "},
        MidwayCase{"disk_full_at_the_second_image",
                   [] {
                       PdfBuilder pdf;
                       pdf.add_page_with({pdf.add_rgb_image(4, 4, 1, 2, 3)});
                       // Noise hardly compresses: 512 x 512 x 3 is 786,432 bytes of samples
                       // against a limit of 262,144, so the PNG can't fit. The 4 x 4 image on page
                       // 1 does, which puts the failure at the second image.
                       pdf.add_page_with(
                           {pdf.add_stream("/Type /XObject /Subtype /Image /Width 512 /Height 512 "
                                           "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                           test::noise_bytes(512 * 512 * 3, 2))});
                       return pdf.build();
                   },
                   256 * 1024, "ファイルを書き込めません: img_2_1.png ("}),
    [](const auto& info) { return std::string(info.param.name); });

// The work folder takes no name that is an output folder of the run: "作業中_.docx" writes
// 作業中_media, the name media.pdf would build in. The other document makes its folder just
// as the PDF is weighing that name, and puts its picture in it.
TEST_F(PdfExtraction, WorkFolderTakesNoOutputFolderOfTheRun)
{
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    const fs::path path = write_document(pdf.build(), "media.pdf");
    const fs::path others = base() / platform::from_utf8("作業中_media");
    // The function answers whether a folder is taken as another output of the run. It says no to
    // other names, and for this one it first creates the folder with a file in it, so that a work
    // folder built there regardless would mix with or destroy that file.
    const OutputTarget target{output_folder("media"), [&](const fs::path& folder) {
                                  if (folder != others)
                                      return false;
                                  fs::create_directory(others);
                                  EXPECT_TRUE(test::write_bytes(others / "image1.png", "its own"));
                                  return true;
                              }};
    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_pdf_into(path, target, ConversionFormat::none, queue);

    // Compared as text, so that a mismatch prints both results in readable form.
    EXPECT_EQ(result.to_string(),
              ExtractionResult::output_folder(output_folder("media")).to_string());
    EXPECT_EQ(test::list_names(output_folder("media")), std::vector<std::string>{"img_1_1.png"});
    EXPECT_EQ(test::list_names(others), std::vector<std::string>{"image1.png"});
    EXPECT_EQ(test::read_bytes(others / "image1.png"), "its own");
    // The complete list of the base folder: the document, its output and the other document's
    // folder. A work folder that was not moved or removed would be a fourth name.
    EXPECT_EQ(test::list_names(base()),
              (std::vector<std::string>{"media.pdf", "mediamedia", "作業中_media"}));
}

// The clash texts are the Office extraction's, after each one's own prefix.
TEST_F(PdfExtraction, FileWhereTheOutputFolderGoesIsToldAsOfficeTellsIt)
{
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    const fs::path path = write_document(pdf.build());
    // Writes a plain file at the very path where the output folder should be.
    ASSERT_TRUE(test::write_bytes(output_folder(), "the user's"));
    // The same stem as the PDF, so both extractions run into the same file.
    const fs::path docx = document("資料 一.docx");
    ASSERT_TRUE(test::docx_with_media({{"image1.png", "a picture"}}).write(docx));
    // One reason is used for both checks, so the two texts can differ in their prefix alone.
    const std::string reason =
        "出力フォルダの場所にフォルダではないものがあります: " + platform::to_utf8(output_folder());

    const Outcome pdf_run = extract(path, base());
    run::MessageQueue queue;
    const ExtractionResult office_run =
        extract_from_office(docx, base(), ConversionFormat::none, queue);

    EXPECT_EQ(pdf_run.result.to_string(), ExtractionResult::failure(kPrefix + reason).to_string());
    EXPECT_EQ(office_run.to_string(), ExtractionResult::failure("エラー: " + reason).to_string());
    // The file in the way belongs to the user and must survive both runs unchanged.
    EXPECT_EQ(test::read_bytes(output_folder()), "the user's");
}

TEST_F(PdfExtraction, PageTreeClaimingMorePagesThanItHoldsFailsAtTheFirstMissingPage)
{
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    // The document has one page but states a far larger count. Page 1 is exported, then the
    // failure names page 2, so the run stops at the first gap and doesn't work through the stated
    // number.
    const fs::path path = write_document(pdf.build(1'410'065'407));

    const Outcome run = extract(path, base());

    ASSERT_TRUE(run.result.is_failure());
    EXPECT_NE(run.result.failure_text().find("ページ 2"), std::string::npos)
        << run.result.failure_text();
    EXPECT_EQ(test::list_names(output_folder()), (std::vector<std::string>{"img_1_1.png"}));
}

// The rows of an 8-bit PNG without interlace, unfiltered: `row(y, samples)` for
// each, and the header's width, height and colour type. Inflates as it goes.
struct PngRows {
    // These start at values no real PNG has, and they are what a test sees when the file can't be
    // read, so its size checks fail.
    int width = 0;
    int height = 0;
    int colour_type = -1;
    // Counts the rows actually read, apart from the height in the header. A file that promises
    // more rows than it holds would pass a check of the height but not one of both.
    int rows = 0;
};

// Hands over one row at a time, so that a large picture is checked without holding all its pixels
// at once.
PngRows read_png_rows(const fs::path& path, const std::function<void(int, const std::string&)>& row)
{
    PngRows png;
    test::PngRows reader(path);
    if (!reader.error().empty())
        return png;
    png.width = reader.width();
    png.height = reader.height();
    // The first chunk of a PNG is IHDR: four bytes of width, four of height, one of bit depth,
    // then the colour type at index 9.
    png.colour_type = static_cast<unsigned char>(reader.chunks().front().second.at(9));
    std::vector<std::uint8_t> samples;
    while (reader.next_row(samples))
        row(png.rows++, std::string(samples.begin(), samples.end()));
    return png;
}

// Ordinary large scans, whose PNG MuPDF could not write whole within the memory limit, go to
// their files a band of rows at a time: an A0 page at 300 dpi in RGB, shown after a small
// image, and followed by another page whose image must come out too.
TEST_F(PdfExtraction, LargeScanIsWrittenBandByBand)
{
    // At three bytes a pixel, 9933 x 14043 comes to 418,467,357 bytes of samples, about 399 MiB.
    constexpr int kWidth = 9933;
    constexpr int kHeight = 14043;
    // Grey paper with a red rule every 1000 rows.
    const auto scan_row = [](int y) {
        // True for rows 0, 1000 and so on up to 14000. The rules fix the position of rows, since
        // the grey ones are all alike.
        const bool rule = y % 1000 == 0;
        std::string row;
        row.reserve(kWidth * 3);
        // The length of 3 has to be given for the red pixel: its text contains zero bytes, and a
        // plain C string would end after the first byte. The grey runs from 200 to 215 and repeats
        // every 16 pixels, so a sideways shift within a row shows.
        for (int x = 0; x < kWidth; ++x)
            row += rule ? std::string("\xff\x00\x00", 3)
                        : std::string(3, static_cast<char>(200 + (x % 16)));
        return row;
    };
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    pdf.add_page_with(
        {pdf.add_flate_image(kWidth, kHeight, 8, "/ColorSpace /DeviceRGB", scan_row)});
    pdf.add_page_with({pdf.add_rgb_image(3, 1, 4, 5, 6)});
    const fs::path path = write_document(pdf.build());

    const Outcome run = extract(path, base());

    ASSERT_EQ(run.result, ExtractionResult::output_folder(output_folder()))
        << run.result.to_string();
    EXPECT_EQ(test::list_names(output_folder()),
              (std::vector<std::string>{"img_1_1.png", "img_2_1.png", "img_3_1.png"}));
    // Wrong rows are counted and checked once at the end; an EXPECT per row could print thousands
    // of failures of nearly 30,000 bytes each.
    int wrong_rows = 0;
    const PngRows png =
        read_png_rows(output_folder() / "img_2_1.png", [&](int y, const std::string& samples) {
            if (samples != scan_row(y))
                ++wrong_rows;
        });
    EXPECT_EQ(png.width, kWidth);
    EXPECT_EQ(png.height, kHeight);
    // Colour type 2 is RGB without alpha or palette.
    EXPECT_EQ(png.colour_type, 2);
    EXPECT_EQ(png.rows, kHeight);
    EXPECT_EQ(wrong_rows, 0);
}

// A PNG written as it is encoded fails like any other file when the disk is full: the
// failure names it, and nothing of it stays.
TEST_F(PdfExtraction, StreamedPngThatCannotBeWrittenLeavesNothingHalfWritten)
{
    // Skips the test on systems without fork, where no child process with its own file size limit
    // can be made.
    PIXELSIEVE_SKIP_WITHOUT_FORK();
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    // The 72,000,000 bytes of samples are easy to compress, but deflate gives at most about 1032
    // bytes for one, so the PNG needs some 70,000 bytes and can't stay under the limit of 32,768.
    pdf.add_page_with({pdf.add_flate_image(6000, 4000, 8, "/ColorSpace /DeviceRGB", [](int y) {
        return std::string(6000 * 3, static_cast<char>(y % 251));
    })});
    const fs::path path = write_document(pdf.build());

    // The extraction and the listing both happen in the child, which returns the result and the
    // file names as one text.
    const test::ChildOutcome child = test::run_in_child(
        [&] {
            const Outcome run = extract(path, base());
            std::string names;
            for (const auto& name : test::list_names(output_folder()))
                names += name + " ";
            return run.result.to_string() + "\n" + names;
        },
        32 * 1024);

    // Checked first, since a child that crashed would leave an output that says nothing about the
    // extraction.
    ASSERT_TRUE(child.exited && child.exit_code == 0) << child.exit_code;
    EXPECT_NE(child.output.find(kPrefix), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("ファイルを書き込めません: img_2_1.png ("), std::string::npos)
        << child.output;
    // The list of names is the end of the text, so this proves that img_1_1.png is the single file
    // left and that no partial img_2_1.png remains.
    EXPECT_TRUE(child.output.ends_with("\nimg_1_1.png ")) << child.output;
}

struct WholeCase {
    const char* name;
    // Adds the image, with whatever it needs, to the builder and returns the object number for the
    // page to list.
    std::function<int(PdfBuilder&)> add_image;
    const char* reason_part;
};

void PrintTo(const WholeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodedWhole : public PdfExtraction, public ::testing::WithParamInterface<WholeCase> {};

// What MuPDF can only decode whole still has to fit in the memory limit: refused before
// decoding, with the reason, and the images before it stay.
TEST_P(DecodedWhole, ImageBeyondTheMemoryLimitFailsWithItsReason)
{
    const WholeCase& c = GetParam();
    PdfBuilder pdf;
    // A small good image on the first page, so that the test can see that earlier work is kept
    // when the second page is refused.
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    pdf.add_page_with({c.add_image(pdf)});
    const fs::path path = write_document(pdf.build());

    const Outcome run = extract(path, base());

    ASSERT_TRUE(run.result.is_failure()) << run.result.to_string();
    const std::string& text = run.result.failure_text();
    EXPECT_NE(text.find("img_2_1"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason_part), std::string::npos) << text;
    // The text names the limit itself, so changing the limit means changing this line too.
    EXPECT_NE(text.find("メモリの上限 768 MiB を超えます"), std::string::npos) << text;
    EXPECT_EQ(test::list_names(output_folder()), (std::vector<std::string>{"img_1_1.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Images, DecodedWhole,
    ::testing::Values(
        WholeCase{"jbig2_page",
                  [](PdfBuilder& pdf) {
                      // The data is just 16 bytes and holds no page, so the size in the expected
                      // reason has to come from the dictionary.
                      return pdf.add_stream("/Type /XObject /Subtype /Image /Width 65536 "
                                            "/Height 65536 /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 1 /Filter /JBIG2Decode",
                                            std::string(16, '\0'));
                  },
                  "JBIG2画像 (65536 x 65536 ピクセル) は全体を一度に復号する"},
        WholeCase{"progressive_jpeg",
                  [](PdfBuilder& pdf) {
                      // A progressive frame header claiming 20000 x 20000, behind a filter
                      // that keeps the stream from being handed out as a JPEG file.
                      std::string jpeg = test::jpeg_claiming_size(20000, 20000);
                      // Changes the marker FF C0, a baseline frame, to FF C2, a progressive one;
                      // the + 1 steps over the FF. At 20000 x 20000 x 3 the picture takes
                      // 1,200,000,000 bytes, more than the 805,306,368 of the limit.
                      jpeg[jpeg.find("\xFF\xC0") + 1] = '\xC2';
                      return pdf.add_stream("/Type /XObject /Subtype /Image /Width 20000 "
                                            "/Height 20000 /ColorSpace /DeviceRGB "
                                            "/BitsPerComponent 8 "
                                            "/Filter [/ASCIIHexDecode /DCTDecode]",
                                            test::ascii_hex(jpeg));
                  },
                  "プログレッシブJPEG (20000 x 20000 ピクセル) は全体を一度に復号する"},
        WholeCase{"jpeg2000_soft_mask",
                  [](PdfBuilder& pdf) {
                      // The mask would take 3,600,000,000 bytes while the picture it belongs to is
                      // 2 x 2, so looking at the size of the listed image is not enough. The
                      // failure is still told under that image's name, img_2_1.
                      const int mask = pdf.add_stream(
                          "/Type /XObject /Subtype /Image /Width 60000 /Height 60000 "
                          "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                          "not read");
                      return pdf.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                            "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                            "/SMask " +
                                                ref(mask),
                                            std::string(4, '\x40'));
                  },
                  "JPEG 2000のソフトマスク (60000 x 60000 ピクセル) は全体を一度に復号する"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that can't fill the picture its dictionary declares is refused, before decoding
// where its filters bound what it can give, else where its data ends: padding the rest would
// cost the declared size, gigabytes for a few bytes. Small streams that do fill a large
// picture (flat colour deflated, a blank fax page) and a stream cut short near its end are
// exported as before.
struct DeclaredSizeCase {
    const char* name;
    std::function<int(PdfBuilder&)> add_image;
    // Also chooses the branch of the test: with a reason the run must fail, without one it must
    // give a readable PNG.
    const char* reason_part; // nullptr: exported as a PNG of width x height
    // Read only when reason_part is null, so the cases that must fail leave both sizes at 0.
    int width = 0;
    int height = 0;
};

void PrintTo(const DeclaredSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeclaredSize : public PdfExtraction,
                     public ::testing::WithParamInterface<DeclaredSizeCase> {};

TEST_P(DeclaredSize, StreamsThatCannotFillTheirPictureAreRefused)
{
    const DeclaredSizeCase& c = GetParam();
    PdfBuilder pdf;
    pdf.add_page_with({c.add_image(pdf)});
    const fs::path path = write_document(pdf.build());

    const Outcome run = extract(path, base());

    if (c.reason_part) {
        ASSERT_TRUE(run.result.is_failure()) << run.result.to_string();
        const std::string& text = run.result.failure_text();
        // The image's name must follow the prefix directly, which a plain search for img_1_1 would
        // not prove.
        EXPECT_EQ(text.rfind(kPrefix + "img_1_1", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason_part), std::string::npos) << text;
        // The first image is the one refused, so nothing was finished and no output folder may
        // appear.
        EXPECT_FALSE(fs::exists(output_folder()));
        return;
    }
    ASSERT_EQ(run.result, ExtractionResult::output_folder(output_folder()))
        << run.result.to_string();
    ASSERT_EQ(test::list_names(output_folder()), std::vector<std::string>{"img_1_1.png"});
    // The callback ignores the samples: rows are counted by the reader itself, and these cases
    // check the size of the picture, not its colours.
    const PngRows png =
        read_png_rows(output_folder() / "img_1_1.png", [](int, const std::string&) {});
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.rows, c.height);
}

// Writes the dictionary entries the image streams below share; more holds the colour space, depth
// and filter that set a case apart.
std::string image_entries(int width, int height, const std::string& more)
{
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
           std::to_string(height) + " " + more;
}

// Three streams that must be refused, then three that must be exported. A small stream alone is no
// reason to refuse: the fax page has 500 bytes, but at one bit a row they are 4000 bits for 4000
// rows.
INSTANTIATE_TEST_SUITE_P(
    Streams, DeclaredSize,
    ::testing::Values(
        DeclaredSizeCase{"raw_four_bytes_claiming_65535_by_7600",
                         [](PdfBuilder& pdf) {
                             // The declared picture needs 65535 x 7600 x 3 = 1,494,198,000 bytes
                             // and gets four. The explicit length keeps the zero bytes in the
                             // string, which would otherwise end after one byte.
                             return pdf.add_stream(
                                 image_entries(65535, 7600,
                                               "/ColorSpace /DeviceRGB /BitsPerComponent 8"),
                                 std::string("\xff\x00\x00\xff", 4));
                         },
                         "画像のデータが宣言された大きさに足りません"},
        DeclaredSizeCase{"deflated_bytes_claiming_20000_square",
                         [](PdfBuilder& pdf) {
                             // The 1,200,000,000 bytes declared are far beyond what so short a
                             // deflated stream can expand to, so its length is enough to refuse
                             // it.
                             return pdf.add_stream(
                                 image_entries(20000, 20000,
                                               "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                               "/Filter /FlateDecode"),
                                 test::deflate(std::string(64, '\x80')));
                         },
                         "画像のデータが宣言された大きさに足りません"},
        DeclaredSizeCase{"deflated_data_ending_before_half",
                         [](PdfBuilder& pdf) {
                             // 40 kB of noise for 64 MB of samples: within what deflate could give,
                             // so only its end tells.
                             return pdf.add_stream(
                                 image_entries(8000, 8000,
                                               "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                               "/Filter /FlateDecode"),
                                 test::deflate(test::noise_bytes(40000, 3)));
                         },
                         "画像のデータが途中で終わっています"},
        DeclaredSizeCase{"flat_colour_deflated_small",
                         [](PdfBuilder& pdf) {
                             // The opposite of the cases above: 16,000,000 equal bytes deflate to
                             // a small part of that, and the stream still fills the picture
                             // completely.
                             return pdf.add_stream(
                                 image_entries(4000, 4000,
                                               "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                               "/Filter /FlateDecode"),
                                 test::deflate(std::string(4000 * 4000, '\x40')));
                         },
                         nullptr, 4000, 4000},
        DeclaredSizeCase{"blank_fax_page",
                         [](PdfBuilder& pdf) {
                             // Group 4: a white row that repeats the one above is one bit.
                             return pdf.add_stream(
                                 image_entries(4000, 4000,
                                               "/ColorSpace /DeviceGray /BitsPerComponent 1 "
                                               "/Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                                               "/Columns 4000 /Rows 4000 >>"),
                                 std::string(500, '\xff'));
                         },
                         nullptr, 4000, 4000},
        DeclaredSizeCase{"raw_cut_short_near_its_end",
                         [](PdfBuilder& pdf) {
                             // The picture needs 30,000 bytes and gets 29,000, so the data ends in
                             // row 97 of 100. The PNG must still have its 100 rows.
                             return pdf.add_stream(
                                 image_entries(100, 100,
                                               "/ColorSpace /DeviceRGB /BitsPerComponent 8"),
                                 std::string(29000, '\x20'));
                         },
                         nullptr, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdfExtraction, OutputFolderThatCannotBeCreatedIsAFailure)
{
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    const fs::path path = write_document(pdf.build());
    // A file where the output base folder should be.
    const fs::path not_a_folder = base() / platform::from_utf8("ファイル.txt");
    ASSERT_TRUE(test::write_bytes(not_a_folder, "x"));

    // The file is passed as the base folder, so the output folder would have to be created inside
    // a plain file, which the system refuses.
    const Outcome run = extract(path, not_a_folder);

    ASSERT_TRUE(run.result.is_failure());
    EXPECT_NE(run.result.failure_text().find("フォルダを作成できません"), std::string::npos)
        << run.result.failure_text();
    EXPECT_EQ(test::read_bytes(not_a_folder), "x");
}

TEST_F(PdfExtraction, MupdfWarningsStayOffStderr)
{
    PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    std::string bytes = pdf.build();
    // A wrong cross-reference offset: MuPDF warns and rebuilds the table.
    bytes.replace(bytes.rfind("startxref\n") + 10, std::string::npos, "999999\n%%EOF\n");
    const fs::path path = write_document(bytes);

    ::testing::internal::CaptureStderr();
    // The extraction has to run between the start and the end of the capture; what it prints to
    // stderr lands in the string and not in the test's output.
    const Outcome run = extract(path, base());
    const std::string printed = ::testing::internal::GetCapturedStderr();

    // Checked along with the silence, since a run that failed early would also print nothing.
    EXPECT_TRUE(run.result.is_output_folder()) << run.result.to_string();
    EXPECT_EQ(printed, "");
}

class Conversion : public PdfExtraction, public ::testing::WithParamInterface<const char*> {};

TEST_P(Conversion, TurnsEveryImageIntoTheFormatUnderTheSameStem)
{
    const std::string format = GetParam();
    // The expected extension for the setting: "JPEG" gives .jpeg, and the other value, "PNG",
    // gives .png.
    const std::string extension = format == "JPEG" ? "jpeg" : "png";
    const auto jpegs = distinct_jpegs(1);
    PdfBuilder pdf;
    // A grey image next to an RGB one, so the conversion is tried with one and with three
    // components a pixel.
    const int grey = pdf.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                    "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                    std::string(4, '\x80'));
    pdf.add_page_with({pdf.add_rgb_image(4, 4, 200, 10, 10), grey});
    // An image that is already a JPEG, so the PNG run has to convert a stream that would be handed
    // out unchanged without a conversion.
    pdf.add_page_with({pdf.add_jpeg_image(8, 8, jpegs[0])});
    const fs::path path = write_document(pdf.build());

    const Outcome run = extract(path, base(), conversion_format_for_setting(format));

    EXPECT_EQ(run.result, ExtractionResult::output_folder(output_folder()));
    EXPECT_TRUE(run.messages.empty());
    const std::vector<std::string> expected{"img_1_1." + extension, "img_1_2." + extension,
                                            "img_2_1." + extension};
    // The whole list is compared, so an original left beside its converted copy would fail the
    // test.
    ASSERT_EQ(test::list_names(output_folder()), expected);
    for (const auto& name : expected)
        EXPECT_TRUE(test::decode_image(output_folder() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Formats, Conversion, ::testing::Values("JPEG", "PNG"));

} // namespace
} // namespace pixelsieve::engine
