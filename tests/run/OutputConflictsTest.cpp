/*
 * Checks which documents of a run must wait for earlier ones because their files or folders touch.
 * earlier_conflicts takes the places in run order and gives each one the indices of the earlier
 * places it waits for; an empty list means it waits for none. Places touch when they write the
 * same folder, when a written folder lies inside another, or when a document lies inside a folder
 * that another place writes. Folders are told apart by where they lead and not by spelling, which
 * the cases with dots, links and long paths check.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/LongPath.h"
#include "platform/Utf8Path.h"
#include "run/OutputConflicts.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LongFolder.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::run {
namespace {

namespace fs = std::filesystem;

struct ConflictCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> places; // document, output folder
    // One list for each place, in the same order: {{}, {0}} lets the first start at once and makes
    // the second wait for it.
    std::vector<std::vector<std::size_t>> waits;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConflictCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ConflictCase& c, std::ostream* os)
{
    *os << c.name;
}

class Conflicts : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(Conflicts, LaterPlacesWaitForTheEarlierOnesTheyTouch)
{
    const ConflictCase& c = GetParam();
    test::TempDir tmp;
    // Only d exists; the documents, output folders and other parents are names not yet on disk,
    // and conflicts must be found among them all the same.
    fs::create_directories(tmp / "d");
    std::vector<DocumentPlace> places;
    for (const auto& [document, output] : c.places)
        places.push_back({tmp / document, tmp / output});
    EXPECT_EQ(earlier_conflicts(places), c.waits);
}

// `waits` where the file system ignores case, else none.
std::vector<std::size_t> where_case_is_ignored(std::vector<std::size_t> waits)
{
    // Where case matters, Amedia and amedia are two folders and the second document has nothing to
    // wait for.
    return platform::file_names_ignore_case() ? waits : std::vector<std::size_t>{};
}

// A wait names the latest earlier writer of a folder and leaves the rest to the chain: in
// OneFolderMakesAChainOfWaits place 3 lists only 2, since 2 already waits for 0. Places inside the
// folder are listed besides: in TheLatestOfSeveralWritersIsEnough, a.xlsx waits for 1, the last
// writer of d/amedia, and for 2, whose document and output lie in that folder.
INSTANTIATE_TEST_SUITE_P(
    Places, Conflicts,
    ::testing::Values(
        ConflictCase{"SeparateFolders",
                     {{"d/a.docx", "d/amedia"}, {"d/b.pdf", "d/bmedia"}, {"e/a.pdf", "e/amedia"}},
                     {{}, {}, {}}},
        // a.docx and a.pdf side by side, and the same stem from two folders into one.
        ConflictCase{"OneFolderMakesAChainOfWaits",
                     {{"d/a.docx", "o/amedia"},
                      {"d/b.pdf", "o/bmedia"},
                      {"d/a.pdf", "o/amedia"},
                      {"e/a.pptx", "o/amedia"}},
                     {{}, {}, {0}, {2}}},
        ConflictCase{"ADocumentInsideAnEarlierOutputFolder",
                     {{"d/a.docx", "d/amedia"}, {"d/amedia/x.pdf", "d/amedia/xmedia"}},
                     {{}, {0}}},
        ConflictCase{"ADocumentInsideALaterOutputFolder",
                     {{"d/amedia/x.pdf", "d/amedia/xmedia"}, {"d/a.docx", "d/amedia"}},
                     {{}, {0}}},
        ConflictCase{"AnOutputFolderInsideAnother",
                     {{"d/a.docx", "o/amedia"}, {"e/x.pdf", "o/amedia/deep/xmedia"}},
                     {{}, {0}}},
        ConflictCase{"TheLatestOfSeveralWritersIsEnough",
                     {{"d/a.docx", "d/amedia"},
                      {"d/a.pdf", "d/amedia"},
                      {"d/amedia/x.pdf", "d/amedia/xmedia"},
                      {"d/a.xlsx", "d/amedia"}},
                     {{}, {0}, {1}, {1, 2}}},
        ConflictCase{"SpelledDifferently",
                     {{"d/./a.docx", "d/./amedia"}, {"d//a.pdf", "d/../d/amedia/"}},
                     {{}, {0}}},
        ConflictCase{"LetterCaseCountsWhereTheFileSystemMindsIt",
                     {{"d/A.docx", "d/Amedia"}, {"d/a.pdf", "d/amedia"}},
                     {{}, where_case_is_ignored({0})}},
        ConflictCase{"NamesThatOnlyBeginAlike",
                     {{"d/a.docx", "d/amedia"}, {"d/amedia2/x.pdf", "d/amedia2/xmedia"}},
                     {{}, {}}}),
    [](const ::testing::TestParamInfo<ConflictCase>& info) { return info.param.name; });

// A work folder is written and removed too: one that is another document's output folder,
// or the same work folder name, or one that holds a document, makes a wait.
TEST(Conflicts, WorkFoldersCountAsWrittenFolders)
{
    test::TempDir tmp;
    // A null work name gives a place without work folders.
    const auto place = [&](const char* document, const char* output, const char* work) {
        return DocumentPlace{tmp / document, tmp / output,
                             work ? std::vector<fs::path>{tmp / work} : std::vector<fs::path>{}};
    };
    // The second document's work folder is the first one's output folder. The next check swaps the
    // two, and again the later one waits, whichever of them brings the work folder.
    EXPECT_EQ(earlier_conflicts({place("d/作業中_.pdf", "d/作業中_media", nullptr),
                                 place("d/media.docx", "d/mediamedia", "d/作業中_media")}),
              (std::vector<std::vector<std::size_t>>{{}, {0}}));
    EXPECT_EQ(earlier_conflicts({place("d/media.docx", "d/mediamedia", "d/作業中_media"),
                                 place("d/作業中_.pdf", "d/作業中_media", nullptr)}),
              (std::vector<std::vector<std::size_t>>{{}, {0}}));
    // The first two share a work folder but not an output folder, so the work folder alone makes
    // the second wait. The third document lies in that folder and waits for its latest user, 1.
    // The fourth shares only the parent d, which makes no conflict.
    EXPECT_EQ(earlier_conflicts({place("d/a.docx", "d/amedia", "d/作業中_a"),
                                 place("d/a.pptx", "d/amedia_2", "d/作業中_a"),
                                 place("d/作業中_a/x.pdf", "d/作業中_a/xmedia", nullptr),
                                 place("d/b.docx", "d/bmedia", "d/作業中_b")}),
              (std::vector<std::vector<std::size_t>>{{}, {0}, {1}, {}}));
    // A numbered work folder name that is the output folder of another document.
    EXPECT_EQ(earlier_conflicts({place("d/作業中_.docx", "d/作業中_media", "d/作業中_作業中_"),
                                 place("d/作業中_.pptx", "d/作業中_media_2", "d/作業中_作業中_"),
                                 {tmp / "d/media.pdf",
                                  tmp / "d/mediamedia",
                                  {tmp / "d/作業中_media", tmp / "d/作業中_media_2"}}}),
              (std::vector<std::vector<std::size_t>>{{}, {0}, {0, 1}}));
}

// Past 260 characters a folder's key still begins the keys below it, whether the paths are
// given plain or in the long form: a document there waits for the one whose folder holds it.
TEST(Conflicts, FoldersOfAnyLengthAreToldApart)
{
    for (const std::size_t length : {300, 600}) {
        SCOPED_TRACE(length);
        test::TempDir tmp;
        const fs::path folder = test::make_long_folder(tmp / "d", length);
        const fs::path inside = folder / "amedia";
        // Windows refuses plain paths of this length in many calls, so the folder is made through
        // the long form.
        fs::create_directories(platform::long_path(inside));
        ASSERT_TRUE(test::write_bytes(inside / "b.pdf", "x"));
        EXPECT_EQ(folder_key(platform::long_path(inside)), folder_key(inside));
        EXPECT_TRUE(folder_key(inside / "b.pdf").starts_with(folder_key(inside)));
        // The second document is given in the long form and everything else plain, so the match
        // has to hold across the two spellings.
        EXPECT_EQ(earlier_conflicts({{folder / "a.docx", inside},
                                     {platform::long_path(inside / "b.pdf"), inside / "bmedia"}}),
                  (std::vector<std::vector<std::size_t>>{{}, {0}}));
    }
}

#ifndef _WIN32 // making a link to a folder needs a privilege there
TEST(Conflicts, AFolderReachedThroughALinkIsTheSameFolder)
{
    test::TempDir tmp;
    fs::create_directories(tmp / "d");
    fs::create_directory_symlink(tmp / "d", tmp / "link");
    // Neither amedia path exists yet, so the link has to be followed in the part of the path that
    // does.
    EXPECT_EQ(earlier_conflicts({{tmp / "link/a.docx", tmp / "link/amedia"},
                                 {tmp / "d/a.pdf", tmp / "d/amedia"}}),
              (std::vector<std::vector<std::size_t>>{{}, {0}}));
}
#endif

} // namespace
} // namespace pixelsieve::run
