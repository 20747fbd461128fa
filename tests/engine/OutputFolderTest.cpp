// Both extractors make way for their output folder without touching anything of the user's.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/OutputFolder.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/LongPath.h"
#include "platform/TreeRemoval.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LongFolder.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;

using Extractor = std::function<ExtractionResult(const fs::path&, const fs::path&, ConversionFormat,
                                                 LogSink&, int)>;

// The tests below reach an extractor only through these fields, so another document kind joins all
// of them by one more entry in kinds.
struct Kind {
    // With its leading dot: SetUp appends it to the file name as it stands, and the suite's name
    // generator skips that one character, since test names can't hold a dot.
    const char* extension;
    const char* prefix; // of its failure texts
    Extractor extract;
    // Called by SetUp for each test. An empty string means the document couldn't be built and
    // fails the test there.
    std::function<std::string()> document; // a document with one picture
};

std::string pdf_with_one_image()
{
    test::PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(4, 4, 200, 10, 10)});
    return pdf.build();
}

// The bytes go by way of a file, written and then read back. A failed write gives an empty string,
// which SetUp refuses.
std::string docx_with_one_image()
{
    test::TempDir dir;
    if (!test::docx_with_media({{"image1.png", "a picture"}}).write(dir / "d.docx"))
        return {};
    return test::read_bytes(dir / "d.docx");
}

const Kind kinds[] = {
    {".docx", "エラー: ", extract_from_office, docx_with_one_image},
    {".pdf", "PDF/AIの解析エラー: ", extract_from_pdf, pdf_with_one_image},
};

// Lays out a base folder with one document in it and works out where the extractor will want its
// output folder. Each test then puts something of its own in that place and checks that the run
// fails and the thing is still there.
class OutputFolderOfEachKind : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override
    {
        base = temp / "資料";
        fs::create_directories(base);
        document = base / platform::from_utf8(std::string("報告") + GetParam().extension);
        // Stem plus "media", so 報告.docx and 報告.pdf both lead to 報告media. Only the path is set
        // here: whatever is to stand in the way must be made by the test itself.
        output_folder = base / platform::from_utf8("報告media");
        const std::string bytes = GetParam().document();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // missing document.
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(test::write_bytes(document, bytes));
    }

    // The base stays the fixture's even when the document lies elsewhere, so the file name alone
    // decides which output folder is meant.
    ExtractionResult run(const fs::path& which)
    {
        return GetParam().extract(which, base, ConversionFormat::none, queue,
                                  platform::thread_budget());
    }

    // The ASSERT leaves only this helper, not the calling test, which therefore still goes on to
    // check the user's files.
    void expect_failure_naming(const ExtractionResult& result, const fs::path& path)
    {
        ASSERT_TRUE(result.is_failure()) << result.to_string();
        EXPECT_TRUE(result.failure_text().starts_with(GetParam().prefix)) << result.to_string();
        EXPECT_NE(result.failure_text().find(platform::to_utf8(path)), std::string::npos)
            << result.to_string();
    }

    test::TempDir temp;
    fs::path base;
    fs::path document;
    fs::path output_folder;
    run::MessageQueue queue;
};

TEST_P(OutputFolderOfEachKind, FileOfTheUsersWhereItGoesFailsAndStays)
{
    ASSERT_TRUE(test::write_bytes(output_folder, "the user's notes"));

    expect_failure_naming(run(document), output_folder);

    EXPECT_EQ(test::read_bytes(output_folder), "the user's notes");
}

TEST_P(OutputFolderOfEachKind, LinkWhereItGoesFailsAndItsFolderStays)
{
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(test::write_bytes(elsewhere / "keep.txt", "kept"));
    std::error_code error;
    fs::create_directory_symlink(elsewhere, output_folder, error);
    // Making a link can need rights the account doesn't have, as on Windows. That says nothing
    // about the extractors, so the test is skipped.
    if (error)
        GTEST_SKIP() << "no folder links here: " << error.message();

    expect_failure_naming(run(document), output_folder);

    // is_symlink looks at the link itself without following it, so a real folder put in its place
    // would fail here. The snapshot below covers the other loss: a removal that went through the
    // link and emptied the folder behind it.
    EXPECT_TRUE(fs::is_symlink(output_folder));
    EXPECT_EQ(test::snapshot_tree(elsewhere),
              (std::map<std::string, std::string>{{"keep.txt", "kept"}}));
}

TEST_P(OutputFolderOfEachKind, DocumentKeptInItsOldOutputFolderIsRefused)
{
    fs::create_directories(output_folder / "copies");
    // The file name must stay the same: 報告.docx with this base leads to 報告media, the very folder
    // that holds the copy. Clearing that folder for the output would delete the document about to
    // be read.
    const fs::path kept = output_folder / "copies" / document.filename();
    fs::copy_file(document, kept);
    const std::string bytes = test::read_bytes(kept);

    expect_failure_naming(run(kept), output_folder);

    EXPECT_EQ(test::read_bytes(kept), bytes);
}

// Past 260 characters (inside the old folder, the old folder itself that long, the document
// given in the long form as Windows users may give it): the guard must still see the document
// inside, or the old folder goes with it.
TEST_P(OutputFolderOfEachKind, DocumentKeptInItsOldOutputFolderIsRefusedAtAnyLength)
{
    enum class Where { long_inside, long_base, given_in_long_form };
    for (const Where where : {Where::long_inside, Where::long_base, Where::given_in_long_form}) {
        SCOPED_TRACE(static_cast<int>(where));
        // For long_base the base itself is the long part, so the old folder's own path is past the
        // limit. The other two cases keep the fixture's short base and get their length below the
        // old folder.
        const fs::path at =
            where == Where::long_base ? test::make_long_folder(temp / "long", 300) : base;
        const fs::path old_folder = at / platform::from_utf8("報告media");
        fs::create_directories(old_folder);
        const fs::path inside = where == Where::long_base
                                    ? old_folder / "copies"
                                    : test::make_long_folder(old_folder / "copies", 300);
        fs::create_directories(platform::long_path(inside));
        const fs::path kept = inside / document.filename();
        ASSERT_TRUE(test::write_bytes(kept, test::read_bytes(document)));
        // Stands for a picture of an earlier run. It must survive as well: the refusal has to come
        // before the first removal, not halfway through.
        ASSERT_TRUE(test::write_bytes(old_folder / "image9.png", "old"));
        // Makes sure the case is really a long one. The size counts UTF-8 bytes, so 報告 adds six,
        // not two.
        ASSERT_GE(platform::to_utf8(kept).size(), 300u);

        const fs::path given =
            where == Where::given_in_long_form ? platform::long_path(kept) : kept;
        // Calls the extractor directly, because run() would pass the fixture's base and not the
        // long one.
        const ExtractionResult result =
            GetParam().extract(given, at, ConversionFormat::none, queue, platform::thread_budget());
        expect_failure_naming(result, old_folder);

        EXPECT_EQ(test::read_bytes(kept), test::read_bytes(document));
        EXPECT_EQ(test::read_bytes(old_folder / "image9.png"), "old");
        // The exact list shows that nothing was added to the old folder either.
        EXPECT_EQ(test::list_names(old_folder), (std::vector<std::string>{"copies", "image9.png"}));
        // The next case makes its own.
        std::error_code error;
        EXPECT_TRUE(platform::remove_tree(old_folder, error)) << error.message();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputFolderOfEachKind, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

TEST(LiesInside, ComparesWholeComponentsThroughLinks)
{
    test::TempDir dir;
    fs::create_directories(dir / "a" / "b");
    fs::create_directories(dir / "ab");
    EXPECT_TRUE(lies_inside(dir / "a" / "b" / "x.pdf", dir / "a"));
    EXPECT_TRUE(lies_inside(dir / "a" / "b" / ".." / "b" / "x.pdf", dir / "a" / "b"));
    // "ab" starts with the text "a", so a comparison of plain strings would wrongly say yes here.
    EXPECT_FALSE(lies_inside(dir / "ab" / "x.pdf", dir / "a"));
    // A folder doesn't lie inside itself.
    EXPECT_FALSE(lies_inside(dir / "a", dir / "a"));
    std::error_code error;
    fs::create_directory_symlink(dir / "a", dir / "link", error);
    if (!error) {
        EXPECT_TRUE(lies_inside(dir / "link" / "b" / "x.pdf", dir / "a"));
    }
}

// Past 260 characters, and given in the long form too.
TEST(LiesInside, HoldsForFoldersOfAnyLength)
{
    for (const std::size_t length : {300, 600}) {
        SCOPED_TRACE(length);
        test::TempDir dir;
        const fs::path folder = test::make_long_folder(dir / "a", length);
        const fs::path document = folder / "b" / platform::from_utf8("報告.pdf");
        fs::create_directories(platform::long_path(document.parent_path()));
        ASSERT_TRUE(test::write_bytes(document, "x"));
        // Each side is given in both spellings, which makes four pairs. A mixed pair has to agree
        // too, since the document may come in the long form while the output folder doesn't.
        for (const fs::path& inner : {document, platform::long_path(document)}) {
            for (const fs::path& outer : {folder, platform::long_path(folder)}) {
                EXPECT_TRUE(lies_inside(inner, outer));
                EXPECT_TRUE(lies_inside(inner, dir / "a"));
                EXPECT_FALSE(lies_inside(outer, inner));
            }
        }
        // Neither "none" nor the file in it exists: the answer must not depend on the path being
        // there.
        EXPECT_TRUE(lies_inside(folder / "none" / "x.pdf", folder));
        EXPECT_FALSE(lies_inside(document, folder / "b" / "c"));
    }
}

} // namespace
} // namespace pixelsieve::engine
