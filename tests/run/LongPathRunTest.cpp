// Runs over folders whose paths pass Windows' old limit of 260 characters (300 and 600
// characters, the latter past every single name's limit too): the folder search, both
// extractors, the conversions, the output folders beside the document and in a long custom
// folder, the work folder, and what the log shows of it all.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/LongPath.h"
#include "platform/Utf8Path.h"
#include "run/ProcessingThread.h"
#include "run/TargetGathering.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/LongFolder.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::run {
namespace {

namespace fs = std::filesystem;
using platform::from_utf8;
using platform::to_utf8;

// Builds a small set of documents in a long folder under a temporary directory and checks two
// stages apart: the search that turns a folder into document paths, and processing_thread(), which
// is given fixed paths. The latter is called directly on the test's own thread, and its
// MessageQueue is drained after it returns. Results are judged twice, by the messages in the queue
// and by the names found on disk.
const std::vector<std::string> all_kinds{".docx", ".xlsx", ".pptx", ".pdf", ".ai"};
const std::size_t lengths[] = {300, 600};

// In `folder`: 報告.docx with two pictures and 図.pdf with one; below it, 下位/深い.docx.
void write_documents(const fs::path& folder)
{
    // gtest's ASSERT macros return without a value, so this helper has to be void; a failed one
    // ends the helper, not the test that called it.
    std::string error;
    ASSERT_TRUE(test::docx_with_media({{"image1.png", test::png_bytes(4, 3)},
                                       {"image2.jpeg", test::jpeg_bytes(5, 2)}})
                    .write(platform::long_path(folder / from_utf8("報告.docx")), &error))
        << error;
    test::PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(3, 2, 0, 128, 255)});
    ASSERT_TRUE(test::write_bytes(folder / from_utf8("図.pdf"), pdf.build()));
    // Only a recursive search may find what is in here.
    const fs::path below = folder / from_utf8("下位");
    fs::create_directories(platform::long_path(below));
    ASSERT_TRUE(test::docx_with_media({{"image1.png", test::png_bytes(2, 2)}})
                    .write(platform::long_path(below / from_utf8("深い.docx")), &error))
        << error;
}

std::vector<std::string> sorted_texts(const std::vector<fs::path>& paths)
{
    std::vector<std::string> texts;
    for (const fs::path& path : paths)
        texts.push_back(to_utf8(path));
    // Sorted so that the comparison does not depend on the order in which a search meets the
    // files.
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST(LongPathRun, FolderSearchFindsTheDocumentsOfALongFolder)
{
    for (const std::size_t length : lengths) {
        for (const bool recursive : {false, true}) {
            SCOPED_TRACE(testing::Message() << length << (recursive ? " recursive" : ""));
            test::TempDir tmp;
            const fs::path folder = test::make_long_folder(tmp.path(), length);
            // Makes sure the folder really got that long; with a shorter one the test would pass
            // without trying anything.
            ASSERT_GE(folder.native().size(), length);
            write_documents(folder);
            std::vector<std::string> expected{to_utf8(folder / from_utf8("図.pdf")),
                                              to_utf8(folder / from_utf8("報告.docx"))};
            if (recursive)
                expected.push_back(to_utf8(folder / from_utf8("下位") / from_utf8("深い.docx")));
            std::sort(expected.begin(), expected.end());

            // The expected texts are built from the plain folder path, so a result still carrying
            // the long prefix would fail here on Windows.
            EXPECT_EQ(sorted_texts(search_folder(folder, recursive, all_kinds)), expected);
            // The second way to the same list: the folder is first sorted out from the given
            // paths, then searched by collect_documents(). The queue is only there because that
            // call needs one.
            const SortedPaths sorted = sort_paths({folder}, all_kinds);
            ASSERT_EQ(sorted.folders.size(), 1u);
            MessageQueue queue;
            EXPECT_EQ(sorted_texts(collect_documents(sorted, all_kinds, recursive, queue)),
                      expected);
        }
    }
}

// What one run of a case wrote and said.
struct RunCase {
    // The least length of the input folder's path, and of the custom output folder's when there is
    // one.
    std::size_t length;
    bool custom;                  // into a long custom folder, else beside the documents
    std::string format;           // "None", "PNG", "JPEG"
    std::string converted_ending; // every picture's ending after the run ("" when kept)
};

TEST(LongPathRun, DocumentsOfALongFolderAreExtractedConvertedAndShownPlain)
{
    std::vector<RunCase> cases;
    // Four cases for each length, eight in all: kept and converted pictures, each both beside the
    // documents and in a custom folder.
    for (const std::size_t length : lengths) {
        cases.push_back({length, false, "None", ""});
        cases.push_back({length, false, "PNG", ".png"});
        cases.push_back({length, true, "JPEG", ".jpeg"});
        cases.push_back({length, true, "None", ""});
    }
    for (const RunCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.length << (c.custom ? " custom " : " alongside ") << c.format);
        test::TempDir tmp;
        const fs::path folder = test::make_long_folder(tmp / "in", c.length);
        write_documents(folder);
        // Input and output grow under separate folders, "in" and "out"; without a custom folder
        // the path stays empty and base falls back to the input folder.
        const fs::path custom =
            c.custom ? test::make_long_folder(tmp / "out", c.length) : fs::path();
        const fs::path base = c.custom ? custom : folder;

        // Given as the search gives them, the search having its own test above.
        const std::vector<fs::path> documents{folder / from_utf8("図.pdf"),
                                              folder / from_utf8("報告.docx")};
        MessageQueue queue;
        EventFlag cancel;
        processing_thread(documents, c.custom ? OutputPlace::custom : OutputPlace::alongside,
                          custom, engine::conversion_format_for_setting(c.format), queue, cancel,
                          Extractors::real(), 2);

        std::vector<std::string> lines;
        std::vector<std::string> opened;
        for (const RunMessage& message : queue.drain()) {
            const auto* log = message.as<run::LogMessage>();
            // Inside this loop the name means the message, not the input folder above. as() gives
            // null for another kind of message, and kinds other than these two are passed over.
            const auto* folder = message.as<run::EnableOpenFolderMessage>();
            if (!log && !folder)
                continue;
            const std::string& text = log ? log->line : folder->path_utf8;
            EXPECT_EQ(text.find("\\\\?\\"), std::string::npos) << text;
            if (log)
                lines.push_back(text);
            else
                opened.push_back(text);
        }
        // One such line for each of the two documents; the match is exact, leading spaces
        // included.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "  -> 完了"), 2)
            << testing::PrintToString(lines);
        // Not sorted, so the order counts too: the folders are announced in the order the
        // documents were given. Each is named by the document's stem plus "media", as 図.pdf gives
        // 図media.
        EXPECT_EQ(opened, (std::vector<std::string>{to_utf8(base / from_utf8("図media")),
                                                    to_utf8(base / from_utf8("報告media"))}));

        const std::vector<std::string> office = test::list_names(base / from_utf8("報告media"));
        if (c.converted_ending.empty()) {
            EXPECT_EQ(office, (std::vector<std::string>{"image1.png", "image2.jpeg"}));
        } else {
            // The whole list is compared, so a converted picture must replace its original: with
            // PNG, image2.jpeg becomes image2.png and no .jpeg may remain beside it.
            EXPECT_EQ(office, (std::vector<std::string>{"image1" + c.converted_ending,
                                                        "image2" + c.converted_ending}));
        }
        const std::vector<std::string> pdf = test::list_names(base / from_utf8("図media"));
        // Has to stop the test on failure, since pdf[0] is read next. The picture's own name is
        // left open; only its ending is checked, and only after a conversion.
        ASSERT_EQ(pdf.size(), 1u);
        if (!c.converted_ending.empty()) {
            EXPECT_TRUE(pdf[0].ends_with(c.converted_ending)) << pdf[0];
        }
        // Nothing but the output folders beside the documents: the work folder went.
        std::vector<std::string> expected_base{"図media", "報告media"};
        // Beside the documents, base is the input folder itself, so its two documents and the
        // subfolder must still be there after the run.
        if (!c.custom)
            expected_base.insert(expected_base.end(), {"下位", "図.pdf", "報告.docx"});
        // Byte order, to match the listing: 下位, 図.pdf, 図media, 報告.docx, 報告media, with "." sorting
        // before "m".
        std::sort(expected_base.begin(), expected_base.end());
        EXPECT_EQ(test::list_names(base), expected_base);
    }
}

} // namespace
} // namespace pixelsieve::run
