// Equal pictures written once, and the manifest read back against the folder it describes.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/PictureLedger.h"
#include "platform/Utf8Path.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/PictureManifest.h"
#include "run/ProcessingThread.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PackageFixtures.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::run {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lowercase hex, as the manifest writes it, worked out here from the bytes on disk so that the
// manifest's own hash is checked against a second computation. The size is passed along because
// picture bytes may hold zeros.
std::string sha256_of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Page 1 shows A and B, page 2 shows A again and C, an object of its own with A's bytes.
std::string pdf_with_repeats()
{
    test::PdfBuilder builder;
    // Each call adds a new object, so a and c have equal bytes under different object numbers.
    // That separates a repeat found by its object from one found only by its bytes.
    const int a = builder.add_rgb_image(6, 4, 200, 10, 10);
    const int b = builder.add_rgb_image(3, 5, 10, 200, 10);
    const int c = builder.add_rgb_image(6, 4, 200, 10, 10);
    builder.add_page_with({a, b});
    builder.add_page_with({a, c});
    return builder.build();
}

// image1 and image3 hold the same bytes; image2 is a JPEG of its own.
std::string docx_with_repeats(const fs::path& at)
{
    const std::string png = test::png_bytes(5, 3, {0, 0, 255, 255});
    test::docx_with_media(
        {{"image1.png", png}, {"image2.jpeg", test::jpeg_bytes(4, 2)}, {"image3.png", png}})
        .write(at);
    return test::read_bytes(at);
}

// Two pictures with the same bytes, so skipping leaves one file. The hrefs are relative to the
// package file in OEBPS, while the zip entries carry the whole path.
std::string epub_with_repeats(const fs::path& at)
{
    const std::string png = test::png_bytes(2, 2, {9, 9, 9, 255});
    test::epub_with("OEBPS/content.opf",
                    {{"images/a.png", "image/png"}, {"images/b.png", "image/png"}},
                    {{"OEBPS/images/a.png", png}, {"OEBPS/images/b.png", png}})
        .write(at);
    return test::read_bytes(at);
}

struct Case {
    std::string name;
    std::string document; // "report.pdf", "report.docx", "book.epub"
    bool skip_duplicates;
    bool write_manifest;
    // The setting as text, turned into a ConversionFormat by run.
    std::string format;
    // Compared as a vector, so the names must stand in the order list_names gives them.
    std::vector<std::string> files; // what the output folder holds, manifest.jsonl apart
    std::size_t skipped;            // the log line's number; 0: no line
    // Counts pictures found, not files written: a PDF with two of its four pictures skipped still
    // has 4. It stays 0 where no manifest is asked for.
    std::size_t pictures;           // manifest lines
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Serves both the parameterized test and the plain TEST_F ones below. The latter have no
// parameter, so they may use make and tmp but must not call GetParam, nor run with a Case from it.
class PictureRuns : public ::testing::TestWithParam<Case> {
  protected:
    // The extension picks the fixture, and any name that is neither .pdf nor .docx becomes an
    // EPUB.
    fs::path make(const std::string& name)
    {
        const fs::path document = tmp / name;
        if (name.ends_with(".pdf"))
            test::write_bytes(document, pdf_with_repeats());
        else if (name.ends_with(".docx"))
            docx_with_repeats(document);
        else
            epub_with_repeats(document);
        return document;
    }

    // Sets both picture options from the case, whatever their defaults are. processing_thread is
    // called directly, not on a thread of its own, so the messages are drained after it has
    // returned.
    std::vector<RunMessage> run(const fs::path& document, const Case& c)
    {
        Extractors extractors = Extractors::real();
        extractors.pictures.skip_duplicates = c.skip_duplicates;
        extractors.pictures.write_manifest = c.write_manifest;
        MessageQueue queue;
        // Never set, so no run here is cancelled.
        const EventFlag cancel;
        processing_thread({document}, OutputPlace::alongside, {},
                          engine::conversion_format_for_setting(c.format), queue, cancel,
                          extractors, 2);
        return queue.drain();
    }

    test::TempDir tmp;
};

// The manifest against the folder: every file listed once with its own hash and size, every
// duplicate pointing at a file there with the same hash.
void check_manifest(const fs::path& folder, const fs::path& document, const json& lines)
{
    std::set<std::string> on_disk;
    // The manifest does not list itself, so it is left out before the two sets are compared.
    for (const std::string& name : test::list_names(folder))
        if (name != manifest_file_name)
            on_disk.insert(name);
    std::set<std::string> listed;
    for (const json& line : lines) {
        EXPECT_EQ(line["document"], platform::to_utf8(document));
        EXPECT_EQ(line["output_folder"], platform::to_utf8(folder));
        // None of the documents made by make has a soft mask.
        EXPECT_EQ(line["mask_applied"], false);
        EXPECT_GT(line["width"].get<int>(), 0) << line;
        EXPECT_GT(line["height"].get<int>(), 0) << line;
        // A line names either a file of its own or the file it repeats. For a duplicate, name is
        // that other file, so the hash, size and format checks below hold the line against the
        // file that stands in for it.
        const bool duplicate = line["file"].is_null();
        const std::string name =
            duplicate ? line["duplicate_of"].get<std::string>() : line["file"].get<std::string>();
        if (!duplicate) {
            EXPECT_TRUE(line["duplicate_of"].is_null()) << line;
            EXPECT_TRUE(listed.insert(name).second) << "listed twice: " << name;
        }
        // A fatal failure here leaves only this function; the calling test goes on.
        ASSERT_TRUE(on_disk.count(name)) << "no such file: " << name;
        const std::string bytes = test::read_bytes(folder / platform::from_utf8(name));
        // The hash is that of the file as written. After a conversion to JPEG it belongs to the
        // .jpeg on disk, though duplicates were decided on the extracted bytes.
        EXPECT_EQ(line["sha256"], sha256_of(bytes)) << name;
        EXPECT_EQ(line["size"], bytes.size()) << name;
        // The format is the text after the last dot: "jpeg" for img_1_1.jpeg.
        EXPECT_EQ(line["format"], name.substr(name.rfind('.') + 1)) << name;
    }
    // Equal sets mean that no file on disk goes without a line; the opposite direction was checked
    // line by line above.
    EXPECT_EQ(listed, on_disk);
}

TEST_P(PictureRuns, WriteWhatTheOptionsAsk)
{
    const Case& c = GetParam();
    const fs::path document = make(c.document);
    const std::vector<RunMessage> messages = run(document, c);
    // The stem with "media" added, beside the document: report.pdf gives reportmedia.
    const fs::path folder = tmp / (c.document.substr(0, c.document.find('.')) + "media");

    std::vector<std::string> files;
    for (const std::string& name : test::list_names(folder))
        if (name != manifest_file_name)
            files.push_back(name);
    EXPECT_EQ(files, c.files);

    std::vector<std::string> skipped_lines;
    for (const RunMessage& message : messages)
        if (const auto* log = message.as<LogMessage>();
            log && log->line.find("重複") != std::string::npos)
            skipped_lines.push_back(log->line);
    if (c.skipped == 0)
        EXPECT_TRUE(skipped_lines.empty());
    else
        EXPECT_EQ(skipped_lines, std::vector<std::string>{"  -> 重複のため省いた画像: " +
                                                          std::to_string(c.skipped)});

    const fs::path manifest = folder / manifest_file_name;
    // Checked both ways: a manifest that nobody asked for fails as well as a missing one.
    ASSERT_EQ(fs::exists(manifest), c.write_manifest);
    if (!c.write_manifest)
        return;
    json lines = json::array();
    // Takes one line at a time and parses it alone, since the file is a row of JSON objects and
    // not one JSON value. The last line must end in a line feed too, or the search finds none and
    // the test stops.
    for (std::string rest = test::read_bytes(manifest); !rest.empty();) {
        const std::size_t end = rest.find('\n');
        ASSERT_NE(end, std::string::npos) << "a line without its line feed";
        lines.push_back(json::parse(rest.substr(0, end)));
        rest.erase(0, end + 1);
    }
    EXPECT_EQ(lines.size(), c.pictures);
    check_manifest(folder, document, lines);
    std::size_t duplicates = 0;
    for (const json& line : lines)
        duplicates += line["file"].is_null() ? 1 : 0;
    // The manifest and the log line must tell the same number. With skipping off this is 0:
    // pictures with equal bytes then each have a file and a line of their own.
    EXPECT_EQ(duplicates, c.skipped);
}

// Named by page and by place on the page. img_2_1 is the first object drawn again and img_2_2 the
// separate object with equal bytes, so pdf_kept holds page 1 only.
const std::vector<std::string> pdf_all{"img_1_1.png", "img_1_2.png", "img_2_1.png", "img_2_2.png"};
const std::vector<std::string> pdf_kept{"img_1_1.png", "img_1_2.png"};

// The last two numbers of a case are the skipped pictures and the manifest lines.
// PdfSkipAndManifest finds four pictures, keeps two files, skips 2 and writes 4 lines. In
// DocxSkipAndManifestConverted image3 repeats image1 and image2.jpeg becomes image2.png, which
// leaves two files, 1 skipped and 3 lines.
INSTANTIATE_TEST_SUITE_P(
    Options, PictureRuns,
    ::testing::Values(
        // Everything off: what a run always wrote, and no manifest.
        Case{"PdfAllOff", "report.pdf", false, false, "None", pdf_all, 0, 0},
        Case{"DocxAllOff",
             "report.docx",
             false,
             false,
             "None",
             {"image1.png", "image2.jpeg", "image3.png"},
             0,
             0},
        // The object again on page 2 and another object with the same bytes both stay out.
        Case{"PdfSkip", "report.pdf", true, false, "None", pdf_kept, 2, 0},
        Case{"PdfSkipAndManifest", "report.pdf", true, true, "None", pdf_kept, 2, 4},
        Case{"PdfManifestKeepsEveryFile", "report.pdf", false, true, "None", pdf_all, 0, 4},
        // Decided on the bytes as extracted: the same after conversion to JPEG.
        Case{"PdfSkipConvertedToJpeg",
             "report.pdf",
             true,
             true,
             "JPEG",
             {"img_1_1.jpeg", "img_1_2.jpeg"},
             2,
             4},
        Case{"PdfManifestConvertedToPng", "report.pdf", false, true, "PNG", pdf_all, 0, 4},
        Case{"DocxSkip", "report.docx", true, false, "None", {"image1.png", "image2.jpeg"}, 1, 0},
        Case{"DocxSkipAndManifestConverted",
             "report.docx",
             true,
             true,
             "PNG",
             {"image1.png", "image2.png"},
             1,
             3},
        Case{"DocxManifest",
             "report.docx",
             false,
             true,
             "JPEG",
             {"image1.jpeg", "image2.jpeg", "image3.jpeg"},
             0,
             3},
        Case{"EpubSkipAndManifest", "book.epub", true, true, "None", {"a.png"}, 1, 2}),
    [](const auto& info) { return info.param.name; });

// What the manifest says of where each picture came from.
TEST_F(PictureRuns, SourcesNameThePartOrThePageAndObject)
{
    const fs::path pdf = make("report.pdf");
    const fs::path docx = make("report.docx");
    Extractors extractors = Extractors::real();
    extractors.pictures.skip_duplicates = true;
    // Keyed by file name, because a single run covers both documents and calls back for each.
    std::map<std::string, std::vector<engine::PictureRecord>> heard;
    extractors.pictures.on_pictures = [&](const fs::path& document, const fs::path&,
                                          const std::vector<engine::PictureRecord>& records) {
        heard[platform::to_utf8(document.filename())] = records;
    };
    MessageQueue queue;
    const EventFlag cancel;
    processing_thread({pdf, docx}, OutputPlace::alongside, {}, engine::ConversionFormat::none,
                      queue, cancel, extractors, 1);
    // Only skip_duplicates was turned on, so the records reach the callback without a manifest
    // being written.
    EXPECT_FALSE(fs::exists(tmp / "reportmedia" / manifest_file_name));

    const auto& pictures = heard["report.pdf"];
    // Fatal, because the lines below index into the list. The four are A and B from page 1, then A
    // and C from page 2.
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0].origin.page, 1);
    EXPECT_EQ(pictures[2].origin.page, 2);
    // Page 2's first image is page 1's first object again.
    EXPECT_EQ(pictures[2].origin.object, pictures[0].origin.object);
    EXPECT_EQ(pictures[2].duplicate_of, "img_1_1.png");
    // Its second is an object of its own with the same bytes.
    EXPECT_NE(pictures[3].origin.object, pictures[0].origin.object);
    EXPECT_EQ(pictures[3].duplicate_of, "img_1_1.png");
    // B, added as 3 wide and 5 high; the differing sides would show a swap of the two.
    EXPECT_EQ(pictures[1].facts.width, 3);
    EXPECT_EQ(pictures[1].facts.height, 5);
    EXPECT_EQ(pictures[1].facts.color_space, "DeviceRGB");
    EXPECT_EQ(pictures[1].facts.bits_per_component, 8);

    // (The two documents share one output folder name; the docx came second.)
    const auto& parts = heard["report.docx"];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].origin.part, "word/media/image1.png");
    // The file takes the last piece of the part's name.
    EXPECT_EQ(parts[0].file, "image1.png");
    EXPECT_EQ(parts[2].origin.part, "word/media/image3.png");
    EXPECT_EQ(parts[2].duplicate_of, "image1.png");
    // The JPEG. Its colour space is reported as "rgb", while the PDF picture above gives the PDF's
    // own name, DeviceRGB.
    EXPECT_EQ(parts[1].facts.color_space, "rgb");
    EXPECT_EQ(parts[1].facts.width, 4);
}

// Where the page draws each image, from its top left corner in points: twice for one, never
// for the other, which its resources name all the same.
TEST_F(PictureRuns, PlacementsAreWhereThePageDrawsEachImage)
{
    test::PdfBuilder builder;
    const int drawn = builder.add_rgb_image(4, 2, 1, 2, 3);
    const int unused = builder.add_rgb_image(2, 2, 9, 9, 9);
    // An image fills the unit square, so "20 0 0 10 5 60 cm" draws it 20 wide and 10 high with its
    // lower left corner at (5, 60). Each drawing sits in its own q and Q, so the second matrix
    // does not build on the first.
    const int contents =
        builder.add_stream("", "q 20 0 0 10 5 60 cm /X1 Do Q q 30 0 0 30 50 0 cm /X1 Do Q");
    // Both images are named in the resources, but the contents draw only X1.
    builder.add_page(test::xobject_resources({drawn, unused}) + " /Contents " +
                     test::ref(contents));
    const fs::path document = tmp / "placed.pdf";
    ASSERT_TRUE(test::write_bytes(document, builder.build()));
    Extractors extractors = Extractors::real();
    std::vector<engine::PictureRecord> heard;
    extractors.pictures.on_pictures = [&](const fs::path&, const fs::path&,
                                          const std::vector<engine::PictureRecord>& records) {
        heard = records;
    };
    MessageQueue queue;
    const EventFlag cancel;
    processing_thread({document}, OutputPlace::alongside, {}, engine::ConversionFormat::none, queue,
                      cancel, extractors, 1);
    ASSERT_EQ(heard.size(), 2u);
    // PDF measures up from the bottom and a placement down from the top. On a page 100 points
    // high, the first drawing reaches up to 60 + 10 = 70 and so starts 30 from the top; the second
    // reaches 30 and starts at 70.
    EXPECT_EQ(heard[0].origin.placements,
              (std::vector<engine::PicturePlacement>{{5, 30, 20, 10}, {50, 70, 30, 30}}));
    // An image the page never draws is still extracted and recorded; it only has no placements.
    EXPECT_TRUE(heard[1].origin.placements.empty());
}

// mask_applied follows what the masked path did: true only for the picture written with its
// soft mask, and only when transparency is kept; the page's second use of it says the same.
TEST_F(PictureRuns, MaskAppliedOnlyWhereTheMaskWasKept)
{
    test::PdfBuilder builder;
    // One gray byte for each pixel: the two upper rows are opaque (255) and the two lower ones
    // transparent (0), so the mask really hides something.
    const int mask = builder.add_flate_image(4, 4, 8, "/ColorSpace /DeviceGray", [](int y) {
        return std::string(4, y < 2 ? '\xFF' : '\0');
    });
    // Each row is 4 pixels of 3 bytes, hence 12. The mask is tied on by its reference and must be
    // added first to have one.
    const int logo = builder.add_flate_image(
        4, 4, 8, "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /SMask " + test::ref(mask),
        [](int) { return std::string(12, '\x40'); });
    const int plain = builder.add_rgb_image(2, 2, 1, 2, 3);
    builder.add_page_with({logo, plain});
    builder.add_page_with({logo});
    const fs::path document = tmp / "logo.pdf";
    ASSERT_TRUE(test::write_bytes(document, builder.build()));
    // Both rounds run on the same document, so the second starts with the first one's output
    // already there. Only the records are compared, not file names.
    for (const bool keep : {true, false}) {
        engine::PdfOptions options;
        options.keep_transparency = keep;
        Extractors extractors = Extractors::real(options);
        std::vector<engine::PictureRecord> heard;
        extractors.pictures.on_pictures = [&](const fs::path&, const fs::path&,
                                              const std::vector<engine::PictureRecord>& records) {
            heard = records;
        };
        MessageQueue queue;
        const EventFlag cancel;
        processing_thread({document}, OutputPlace::alongside, {}, engine::ConversionFormat::none,
                          queue, cancel, extractors, 1);
        // The logo, the plain picture, and the logo again from page 2.
        ASSERT_EQ(heard.size(), 3u);
        EXPECT_EQ(heard[0].facts.mask_applied, keep);
        EXPECT_FALSE(heard[1].facts.mask_applied);
        EXPECT_EQ(heard[2].facts.mask_applied, keep);
    }
}

// A manifest line for each kind of unknown: null, not 0 or "".
TEST(ManifestLines, UnknownsAreNullAndEveryLineEndsInALineFeed)
{
    // A picture from a package part whose size in pixels and colour space were never found out;
    // those fields keep their defaults and have to come out as null.
    engine::PictureRecord kept;
    kept.file = "image1.emf";
    kept.format = "emf";
    kept.origin.part = "ppt/media/image1.emf";
    kept.sha256 = std::string(64, 'a');
    kept.size = 12;
    // A repeat found on a PDF page: it has no file of its own, and its hash is left unset to check
    // that an empty one becomes null.
    engine::PictureRecord placed;
    placed.duplicate_of = "img_1_1.png";
    placed.origin.page = 3;
    placed.origin.object = 17;
    // The half point shows that measures are written as fractions and not rounded.
    placed.origin.placements = {{10, 20, 30.5, 40}};
    const std::string text = manifest_lines(platform::from_utf8("/文書/a.pptx"),
                                            platform::from_utf8("/文書/amedia"), {kept, placed});
    ASSERT_TRUE(text.ends_with("\n"));
    const std::size_t first_end = text.find('\n');
    const json first = json::parse(text.substr(0, first_end));
    // The rest still ends in its line feed, which the parser passes over as white space. Anything
    // more after the second object would make it throw.
    const json second = json::parse(text.substr(first_end + 1));
    // The expected text takes the same way through a path and back, so the comparison does not
    // depend on how the platform spells it.
    EXPECT_EQ(first["document"], platform::to_utf8(platform::from_utf8("/文書/a.pptx")));
    // Compared whole, so a picture from a part must not carry page, object or placements, not even
    // as null.
    EXPECT_EQ(first["source"], json({{"part", "ppt/media/image1.emf"}}));
    EXPECT_TRUE(first["width"].is_null());
    EXPECT_TRUE(first["color_space"].is_null());
    EXPECT_TRUE(first["duplicate_of"].is_null());
    // The other way round, a picture from a page has no part key.
    EXPECT_EQ(second["source"], json::parse(R"({"page": 3, "object": 17, "placements":
                            [{"x": 10.0, "y": 20.0, "width": 30.5, "height": 40.0}]})"));
    EXPECT_TRUE(second["file"].is_null());
    EXPECT_TRUE(second["sha256"].is_null());
}

} // namespace
} // namespace pixelsieve::run
