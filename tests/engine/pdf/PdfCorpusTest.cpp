// The PDF and Illustrator corpus against the reference that tests/tools/make_pdf_reference.py
// recorded with PyMuPDF 1.21.1: the same file names, document by document, and the same bytes,
// but for the PNGs that MuPDF decodes and encodes anew. Those are deflated by libdeflate: the
// test writes each again with MuPDF's own writer (zlib level 6), checks that those are
// PyMuPDF's bytes, and compares pixels, chunks and size with them.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/FileNames.h"
#include "engine/MupdfContext.h"
#include "engine/pdf/PdfDocumentHandle.h"
#include "engine/pdf/PdfExtraction.h"
#include "engine/pdf/PdfImageList.h"
#include "engine/pdf/PdfImagePng.h"
#include "engine/pdf/PdfPageTree.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PngRows.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "PDF/AIの解析エラー: ";

// The hash has to be lowercase hex, because it is compared as text with the toHex() string that
// sha256() below returns.
struct ExpectedImage {
    std::string name;
    std::string sha256;
};

struct CorpusCase {
    std::string file;
    std::string result; // "output folder", "no media" or "failure"
    std::string step;   // where PyMuPDF gave up, for failures
    std::vector<ExpectedImage> images;
};

// gtest finds this overload by argument-dependent lookup and uses it to describe a failing case;
// without it the parameter would be shown as a dump of the object's bytes.
void PrintTo(const CorpusCase& c, std::ostream* os)
{
    *os << c.file;
}

// Called while gtest registers the PdfCorpus cases, before a test body runs, and again inside two
// tests. A missing or unparsable file gives an empty list instead of an exception; PdfCorpus then
// has no cases, and CoversEveryCorpusDocument is the test that reports the loss.
std::vector<CorpusCase> load_reference()
{
    std::ifstream in(platform::from_utf8(PIXELSIEVE_PDF_REFERENCE));
    const auto reference = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    std::vector<CorpusCase> cases;
    if (reference.is_discarded())
        return cases;
    for (const auto& [file, document] : reference.at("documents").items()) {
        // A document without "result" or "images" makes at() throw, while "step" may be absent and
        // is then empty.
        CorpusCase c{file, document.at("result"), document.value("step", ""), {}};
        for (const auto& image : document.at("images"))
            c.images.push_back({image.at("name"), image.at("sha256")});
        cases.push_back(std::move(c));
    }
    return cases;
}

// Where this program deliberately parts from PyMuPDF 1.21.1. The 35000 x 35000 bilevel image
// of hugemono.pdf, 2.4 GB to write as PNG in one piece, is written a band of rows at a time
// with the reference's bytes.
struct Deviation {
    const char* result;
    const char* reason_part;
    const char* why;
};
const std::map<std::string, Deviation> kDeviations = {
    {"issue18042.pdf",
     {"failure", "画像のデータが途中で終わっています",
      "its 7300 x 7600 RGB image is a DCT stream of 4 bytes that holds no JPEG: PyMuPDF pads "
      "166 MB of blank samples for it, on each of its four pages; refused where its data "
      "ends"}},
};

std::string sha256(const std::string& bytes)
{
    // fromRawData wraps the bytes without copying them, which is enough here because the hash is
    // finished before `bytes` can go away.
    return QCryptographicHash::hash(
               QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// name -> sha256 of every file in `folder`.
std::map<std::string, std::string> hashes_in(const fs::path& folder)
{
    std::map<std::string, std::string> hashes;
    for (const auto& [name, bytes] : test::snapshot_tree(folder))
        hashes[name] = sha256(bytes);
    return hashes;
}

// Writes image `index` (from 1) of page `page` (from 1) of `document` to `file` with MuPDF's
// own PNG writer, as PyMuPDF does; the reason when it can't.
std::optional<std::string> write_reference_png(const fs::path& document, int page, int index,
                                               const fs::path& file)
{
    MupdfContext mupdf(std::size_t{1536} << 20);
    fz_context* ctx = mupdf.get();
    std::string error;
    PdfDocumentHandle doc = PdfDocumentHandle::open(ctx, document, error);
    if (!doc)
        return error;
    std::vector<int> xrefs;
    {
        PdfPageCursor pages(ctx);
        if (!list_page_images(ctx, doc.get(), pages, page - 1, xrefs, error))
            return error;
    }
    if (index < 1 || std::size_t(index) > xrefs.size())
        return std::string("no such image");
    std::ofstream out(file, std::ios::binary);
    fz_image* image = nullptr;
    pdf_obj* object = nullptr;
    fz_var(image);
    fz_var(object);
    fz_try(ctx)
    {
        object = pdf_new_indirect(ctx, doc.get(), xrefs[std::size_t(index) - 1], 0);
        image = pdf_load_image(ctx, doc.get(), object);
        write_image_png(ctx, image, PngDestination{nullptr, &out, "reference.png"}, true, 0,
                        PngDeflater::mupdf_zlib);
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, object);
    }
    fz_catch(ctx)
    {
        error = fz_caught_message(ctx);
    }
    out.close();
    if (!error.empty())
        return error;
    return std::nullopt;
}

std::string sha256_of_file(const fs::path& file)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(1 << 20);
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
        hash.addData(QByteArrayView(piece.data(), qsizetype(in.gcount())));
    return hash.result().toHex().toStdString();
}

// Pictures up to this many bytes of rows are deflated by zlib as well when that is smaller:
// their PNG is never larger than MuPDF's.
constexpr std::uintmax_t kSmallPicture = std::uintmax_t{256} << 10;

// Each file of `output_folder` against the reference: the same bytes, or, for a PNG that
// MuPDF encodes anew, the same pixels and chunks as MuPDF's own writer gives.
void expect_reference_images(const fs::path& document, const fs::path& output_folder,
                             const std::map<std::string, std::string>& expected)
{
    const std::map<std::string, std::string> ours = hashes_in(output_folder);
    std::vector<std::string> our_names, expected_names;
    for (const auto& [name, hash] : ours)
        our_names.push_back(name);
    for (const auto& [name, hash] : expected)
        expected_names.push_back(name);
    ASSERT_EQ(our_names, expected_names);
    test::TempDir scratch;
    for (const auto& [name, hash] : ours) {
        const std::string& reference_hash = expected.at(name);
        if (hash == reference_hash)
            continue;
        SCOPED_TRACE(name);
        int page = 0, index = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "img_%d_%d.png", &page, &index), 2)
            << "only PNGs MuPDF encodes anew may differ from the reference's bytes";
        ASSERT_EQ(name, "img_" + std::to_string(page) + "_" + std::to_string(index) + ".png");
        const fs::path reference = scratch / "reference.png";
        ASSERT_EQ(write_reference_png(document, page, index, reference), std::nullopt);
        ASSERT_EQ(sha256_of_file(reference), reference_hash)
            << "MuPDF's writer no longer gives PyMuPDF's bytes";
        const fs::path file = output_folder / platform::from_utf8(name);
        EXPECT_EQ(test::png_difference(file, reference), std::nullopt);
        test::PngRows rows(file);
        ASSERT_EQ(rows.error(), "");
        const std::uintmax_t rows_size =
            (std::uintmax_t(rows.width()) * std::uintmax_t(rows.channels()) + 1) *
            std::uintmax_t(rows.height());
        if (rows_size <= kSmallPicture) {
            EXPECT_LE(fs::file_size(file), fs::file_size(reference));
        }
        fs::remove(reference);
    }
}

class PdfCorpus : public ::testing::TestWithParam<CorpusCase> {};

// Works in both directions: a corpus file the reference does not know and a reference entry whose
// file is gone both make the lists differ.
TEST(PdfCorpusReference, CoversEveryCorpusDocument)
{
    ASSERT_TRUE(test::corpus_available("pdf"));
    std::vector<std::string> documents;
    for (const auto& name : test::list_names(test::corpus_path("pdf"))) {
        // Lowercased first, so that a name ending in ".PDF" counts as a document too.
        const std::string extension = to_lower(last_extension(name));
        if (extension == ".pdf" || extension == ".ai")
            documents.push_back(name);
    }
    std::vector<std::string> referenced;
    for (const auto& c : load_reference())
        referenced.push_back(c.file);
    std::sort(referenced.begin(), referenced.end());
    // Two empty lists would compare equal, so an empty corpus has to be stopped here.
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(referenced, documents) << "rerun tests/tools/make_pdf_reference.py";
}

TEST_P(PdfCorpus, GivesTheReferenceNamesAndBytes)
{
    ASSERT_TRUE(test::corpus_available("pdf"));
    const CorpusCase& c = GetParam();
    test::TempDir dir;
    const fs::path base = dir / "日本語 フォルダ";
    fs::create_directories(base);
    const fs::path document = base / platform::from_utf8(c.file);
    fs::copy_file(test::corpus_path("pdf/" + c.file), document);
    const fs::path output_folder = output_folder_for(base, document);

    run::MessageQueue queue;
    const ExtractionResult result = extract_from_pdf(document, base, ConversionFormat::none, queue);

    EXPECT_TRUE(queue.empty());
    std::map<std::string, std::string> expected;
    for (const auto& image : c.images)
        expected[image.name] = image.sha256;
    std::string expected_result = c.result;
    if (const auto deviation = kDeviations.find(c.file); deviation != kDeviations.end()) {
        SCOPED_TRACE(deviation->second.why);
        expected_result = deviation->second.result;
        expected.clear();
        ASSERT_TRUE(result.is_failure()) << result.to_string();
        EXPECT_NE(result.failure_text().find(deviation->second.reason_part), std::string::npos)
            << result.failure_text();
    }

    if (expected_result == "output folder") {
        EXPECT_EQ(result, ExtractionResult::output_folder(output_folder));
    } else if (expected_result == "no media") {
        EXPECT_TRUE(result.is_no_media()) << result.to_string();
    } else {
        ASSERT_TRUE(result.is_failure()) << result.to_string();
        const std::string& text = result.failure_text();
        EXPECT_EQ(text.rfind(kPrefix, 0), 0u) << text;
        EXPECT_GT(text.size(), kPrefix.size()) << "the reason is missing";
        // The reason names the page or image at which PyMuPDF gave up too.
        if (c.step.rfind("open", 0) != 0) {
            std::string where = c.step.substr(0, c.step.find(" xref"));
            if (where.rfind("page ", 0) == 0)
                where = "ページ " + where.substr(5);
            EXPECT_NE(text.find(where), std::string::npos) << text << " / " << c.step;
        }
    }
    if (expected.empty())
        EXPECT_FALSE(fs::exists(output_folder)) << "an empty output folder was left";
    else
        expect_reference_images(document, output_folder, expected);
    // Nothing beside the document but its output folder.
    for (const auto& name : test::list_names(base))
        EXPECT_TRUE(name == c.file || base / platform::from_utf8(name) == output_folder) << name;
}

INSTANTIATE_TEST_SUITE_P(Reference, PdfCorpus, ::testing::ValuesIn(load_reference()),
                         [](const auto& info) {
                             // gtest accepts letters, digits and underscores in these names, so
                             // "a-b.pdf" becomes "a_b_pdf". Two files that end up with the same
                             // name would stop the test program. The cast matters for UTF-8 names,
                             // whose bytes can be negative as char, which isalnum does not allow.
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Illustrator files with PDF content are read as PDF whatever their name: an Illustrator
// PDF of the corpus, renamed as the user might have it.
TEST(PdfCorpusIllustrator, RenamedIllustratorPdfGivesTheSameImages)
{
    ASSERT_TRUE(test::corpus_available("pdf"));
    const auto reference = load_reference();
    const auto s2 = std::find_if(reference.begin(), reference.end(),
                                 [](const CorpusCase& c) { return c.file == "S2.pdf"; });
    ASSERT_NE(s2, reference.end());
    test::TempDir dir;
    const fs::path base = dir / "日本語フォルダ";
    fs::create_directories(base);
    fs::copy_file(test::corpus_path("pdf/S2.pdf"), base / platform::from_utf8("イラスト.ai"));

    run::MessageQueue queue;
    const ExtractionResult result = extract_from_pdf(base / platform::from_utf8("イラスト.ai"),
                                                     base, ConversionFormat::none, queue);

    EXPECT_EQ(result, ExtractionResult::output_folder(base / platform::from_utf8("イラストmedia")));
    std::map<std::string, std::string> expected;
    for (const auto& image : s2->images)
        expected[image.name] = image.sha256;
    expect_reference_images(base / platform::from_utf8("イラスト.ai"),
                            base / platform::from_utf8("イラストmedia"), expected);
}

// A conversion that fails is logged, and the image stays as MuPDF gave it.
TEST(PdfCorpusConversion, UnconvertibleImageIsLoggedAndKept)
{
    ASSERT_TRUE(test::corpus_available("pdf"));
    test::TempDir dir;
    const fs::path document = dir / "変換 テスト.pdf";
    fs::copy_file(test::corpus_path("pdf/jbig2_file_header.pdf"), document);

    run::MessageQueue queue;
    const ExtractionResult result =
        extract_from_pdf(document, dir.path(), ConversionFormat::jpeg, queue);

    EXPECT_EQ(result, ExtractionResult::output_folder(dir / "変換 テストmedia"));
    EXPECT_EQ(test::list_names(dir / "変換 テストmedia"), std::vector<std::string>{"img_1_1.jb2"});
    const auto messages = queue.drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(run::kind_text(messages[0]), "log");
    const auto* log = messages[0].as<run::LogMessage>();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->line.rfind("  -> 画像変換失敗: img_1_1.jb2 (", 0), 0u) << log->line;
}

} // namespace
} // namespace pixelsieve::engine
