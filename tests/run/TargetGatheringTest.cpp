/*
 * Checks how enabled kinds become the list of documents to process. get_allowed_extensions turns
 * the choices into an extension list; search_folder, sort_paths and collect_documents take that
 * list as their filter, and collect_documents joins given files with folder contents and drops
 * repeats. The folder tests work on real files in a temporary directory, built by a fixture that
 * its link variant extends. Results are mostly compared as UTF-8 texts in order, so a changed
 * separator or sort order fails a test just as a missing file does.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/Utf8Path.h"
#include "run/TargetGathering.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::run {
namespace {

namespace fs = std::filesystem;
using platform::from_utf8;
using platform::to_utf8;

// The order matters: the extension tests compare whole vectors, so this must match the order in
// which get_allowed_extensions lists these kinds.
const std::vector<std::string> all_kinds{".docx", ".xlsx", ".pptx", ".pdf", ".ai"};

// Goes through from_utf8 because the narrow-string constructor of fs::path reads the system code
// page on Windows, which would garble the Japanese names.
std::vector<fs::path> paths(const std::vector<std::string>& texts)
{
    std::vector<fs::path> all;
    for (const std::string& text : texts)
        all.push_back(from_utf8(text));
    return all;
}

// Compared as texts: path == would take "/d//a.pdf" for "/d/a.pdf".
std::vector<std::string> texts(const std::vector<fs::path>& paths)
{
    std::vector<std::string> all;
    for (const fs::path& path : paths)
        all.push_back(to_utf8(path));
    return all;
}

// What the More choice adds, in the order expected from get_allowed_extensions. OtherDocuments
// also makes two files from each entry, so an extension added here is searched for on disk as
// well.
const std::vector<std::string> other_documents{
    ".docm", ".dotx", ".dotm", ".xlsm", ".xltx", ".xltm", ".xlsb", ".pptm", ".potx",
    ".potm", ".ppsx", ".ppsm", ".doc",  ".dot",  ".xls",  ".xlt",  ".ppt",  ".pot",
    ".pps",  ".odt",  ".ott",  ".ods",  ".ots",  ".odp",  ".otp",  ".odg",  ".epub"};

// Sets all four choices explicitly, so the result does not rest on what a default-constructed
// EnabledKinds holds. A call with three arguments leaves More off.
EnabledKinds kinds(bool office, bool pdf, bool ai, bool more = false)
{
    EnabledKinds enabled;
    return enabled.set(KindChoice::Office, office)
        .set(KindChoice::Pdf, pdf)
        .set(KindChoice::Ai, ai)
        .set(KindChoice::More, more);
}

// Takes `a` by value because insert changes it; the shared constants passed in stay as they are.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AllowedExtensions, FollowTheKindsInTheirFixedOrder)
{
    struct Case {
        bool office, pdf, ai, more;
        std::vector<std::string> expected;
    };
    // A kind that is off leaves no gap: Office with Ai gives .docx, .xlsx, .pptx and then .ai
    // directly. The More extensions come after the others.
    const std::vector<Case> cases{
        {true, true, true, false, all_kinds},
        {false, false, false, false, {}},
        {true, false, false, false, {".docx", ".xlsx", ".pptx"}},
        {false, true, true, false, {".pdf", ".ai"}},
        {true, false, true, false, {".docx", ".xlsx", ".pptx", ".ai"}},
        {false, false, false, true, other_documents},
        {true, true, true, true, joined(all_kinds, other_documents)},
        {false, true, false, true, joined({".pdf"}, other_documents)},
    };
    for (const Case& c : cases) {
        // gtest writes a bool as a word, so the row with Office alone is traced as
        // "truefalsefalsefalse".
        SCOPED_TRACE(testing::Message() << c.office << c.pdf << c.ai << c.more);
        EXPECT_EQ(get_allowed_extensions(kinds(c.office, c.pdf, c.ai, c.more)), c.expected);
    }
    EXPECT_EQ(get_allowed_extensions(EnabledKinds::all()), joined(all_kinds, other_documents));
}

// Each kind's reader by the name's last extension, in any letter case; the table's three
// families of old names keep theirs.
TEST(DocumentKinds, EachExtensionHasItsReaderInAnyCase)
{
    struct Case {
        const char* name;
        Reader reader;
        KindChoice choice;
    };
    // Reader and choice vary independently: .ai shares the Pdf reader with .pdf but has its own
    // choice, while .xlsm shares the OfficeOpenXml reader with .docx but belongs to More.
    const std::vector<Case> cases{
        {"a.docx", Reader::OfficeOpenXml, KindChoice::Office},
        {"A.PPTX", Reader::OfficeOpenXml, KindChoice::Office},
        {"a.pdf", Reader::Pdf, KindChoice::Pdf},
        {"a.AI", Reader::Pdf, KindChoice::Ai},
        {"見積.xlsm", Reader::OfficeOpenXml, KindChoice::More},
        {"a.XLSB", Reader::OfficeOpenXml, KindChoice::More},
        {"a.PpSm", Reader::OfficeOpenXml, KindChoice::More},
        {"a.doc", Reader::LegacyOffice, KindChoice::More},
        {"A.XLS", Reader::LegacyOffice, KindChoice::More},
        {"a.pps", Reader::LegacyOffice, KindChoice::More},
        {"a.ODT", Reader::OpenDocument, KindChoice::More},
        {"a.odg", Reader::OpenDocument, KindChoice::More},
        {"a.EPUB", Reader::Epub, KindChoice::More},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is created under "/d/", so the kind has to come from the name alone.
        const DocumentKind* kind = document_kind_for(from_utf8(std::string("/d/") + c.name));
        // Fatal on purpose: the lines below dereference `kind`, and a null pointer would crash the
        // whole test program.
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->reader, c.reader);
        EXPECT_EQ(kind->choice, c.choice);
        // There are two families here for five readers: whatever is not read as Pdf, EPUB and
        // OpenDocument included, counts as Office.
        EXPECT_EQ(kind->family, c.reader == Reader::Pdf ? Family::Pdf : Family::Office);
    }
    // ".docx" is a bare name to std::filesystem, since a leading dot starts no extension, and
    // "a.docx.bak" ends in .bak.
    for (const char* name : {"a.txt", ".docx", "a.docx.bak", "a.odf", "a.xl", "noextension"})
        EXPECT_EQ(document_kind_for(from_utf8(name)), nullptr) << name;
}

// A folder with a file of every other kind, each in lower and in upper case, beside decoys
// whose names only start like one: the other documents are taken when their choice is on,
// and a given .XLSM is a document then, not a file of another kind.
TEST(OtherDocuments, AreTakenWhenTheirChoiceIsOn)
{
    test::TempDir temp;
    const fs::path tmp = temp.path();
    std::vector<std::string> names;
    for (const std::string& extension : other_documents) {
        std::string upper = extension;
        // toupper is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The two spellings get different stems, as in "文書.docm" and "UP.DOCM". With one stem they
        // would be the same file on a file system that ignores case.
        names.push_back("文書" + extension);
        names.push_back("UP" + upper);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        ASSERT_TRUE(test::write_bytes(tmp / from_utf8(name), "x"));
    // The first three fail on their last extension. "~$b.xlsm" has a listed extension and is left
    // out for its leading "~".
    for (const char* decoy : {"a.docm.txt", "a.od", "a.epu", "~$b.xlsm"})
        ASSERT_TRUE(test::write_bytes(tmp / decoy, "x"));
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(to_utf8(tmp / from_utf8(name)));
    // Both sides are sorted because this test is about which files are taken; the order of a
    // search is checked in SearchTakesFilesOfTheKindsTopDown.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found =
        texts(search_folder(tmp, false, get_allowed_extensions(EnabledKinds::all())));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // The same folder with More off gives nothing, so the files above were found through that
    // choice alone.
    EXPECT_TRUE(search_folder(tmp, false, get_allowed_extensions(kinds(true, true, true))).empty());

    // Both files come from the loop above, and sort_paths has to return them in this order.
    const std::vector<fs::path> given{tmp / "UP.XLSM", tmp / from_utf8("文書.epub")};
    EXPECT_EQ(sort_paths(given, get_allowed_extensions(kinds(false, false, false, true))).files,
              given);
    EXPECT_TRUE(sort_paths(given, get_allowed_extensions(kinds(true, true, true))).empty());
}

// A tree of documents and decoys under a Japanese folder name with a space. It needs no link,
// so it is searched on every system; GatheringLinks adds the links.
class Gathering : public ::testing::Test {
  protected:
    // A fatal failure in here makes gtest skip the test body, so no test runs on a half-built
    // tree.
    void SetUp() override
    {
        root = tmp / "資料 フォルダ";
        // The files define the folders: "old.pdf/d.xlsx" makes a folder named like a document, and
        // "~tilde dir/f.docx" one that starts with "~".
        for (const char* file :
             {"a.docx", "b.pdf", "notes.txt", "~$lock.docx", "Upper.PPTX", "old.pdf/d.xlsx",
              "sub フォルダ/c.pptx", "sub フォルダ/~temp.pdf", "sub フォルダ/deeper/e.ai",
              "~tilde dir/f.docx", "sub フォルダ/deeper/only.txt"}) {
            const fs::path path = root / platform::from_utf8(file);
            // Must come before the write, since opening a file for writing does not create its
            // parent folders.
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(test::write_bytes(path, "x"));
        }
        // Lies beside root, not in it, so a search of root could reach g.docx only by following
        // the link that GatheringLinks adds.
        fs::create_directories(tmp / "outside");
        ASSERT_TRUE(test::write_bytes(tmp / "outside/g.docx", "x"));
    }

    // The path of `relative` ("/" between its names) as the search writes it: with the
    // system's separators.
    std::string at(const std::string& relative) const
    {
        fs::path path = root / platform::from_utf8(relative);
        return to_utf8(path.make_preferred());
    }

    test::TempDir tmp;
    fs::path root;
};

// The same tree with a link to a folder outside it, a link to one of its documents and a
// broken link, where the system lets the test make them.
class GatheringLinks : public Gathering {
  protected:
    void SetUp() override
    {
        // The base tree has to exist first, because the links are placed in it and two of them
        // point at its contents.
        Gathering::SetUp();
        std::error_code error;
        // This first link also probes whether links are allowed. The error_code overload reports a
        // refusal without throwing, and a skip in SetUp keeps the test body from running.
        fs::create_directory_symlink(tmp / "outside", root / "link", error);
        if (error)
            GTEST_SKIP() << "this system does not let the test make symbolic links (Windows "
                            "without the right, Wine): "
                         << error.message();
        fs::create_symlink(root / "a.docx", root / "filelink.docx");
        // No gone.docx is ever made, so this link has a document's name but no target.
        fs::create_symlink(root / "gone.docx", root / "broken.docx");
    }
};

TEST_F(Gathering, SearchTakesFilesOfTheKindsTopDown)
{
    struct Case {
        const char* name;
        bool recursive;
        std::vector<std::string> extensions;
        std::vector<std::string> expected;
    };
    // Capitals sort before small letters, which puts Upper.PPTX ahead of a.docx, and "~" sorts
    // after "s", which puts "~tilde dir" last. With .pdf alone the recursive search still gives
    // just b.pdf: ~temp.pdf is skipped for its "~" and old.pdf is a folder.
    const std::vector<Case> cases{
        {"flat", false, all_kinds, {"Upper.PPTX", "a.docx", "b.pdf"}},
        // Sub-folders follow their parent's files; "~" folders are searched, "~" files
        // skipped, the folder old.pdf is entered but never taken.
        {"recursive",
         true,
         all_kinds,
         {"Upper.PPTX", "a.docx", "b.pdf", "old.pdf/d.xlsx", "sub フォルダ/c.pptx",
          "sub フォルダ/deeper/e.ai", "~tilde dir/f.docx"}},
        {"pdf only, flat", false, {".pdf"}, {"b.pdf"}},
        {"pdf only, recursive", true, {".pdf"}, {"b.pdf"}},
        {"illustrator only", true, {".ai"}, {"sub フォルダ/deeper/e.ai"}},
        {"nothing enabled", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (const std::string& relative : c.expected)
            expected.push_back(at(relative));
        EXPECT_EQ(texts(search_folder(root, c.recursive, c.extensions)), expected);
    }
}

#ifdef _WIN32
// A drive-letter path given with "/", or with "\" and "/" mixed, names the same document and
// folder as the system's own form: each document is taken once, written with "\".
TEST_F(Gathering, DriveLetterPathsWithEitherSeparatorAreOnePath)
{
    std::string forward = to_utf8(root);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // Guards the edit of index 2 below, which has to hit the slash after the colon: "C:/x" becomes
    // "C:\x".
    ASSERT_EQ(forward.substr(1, 2), ":/");
    std::string mixed = forward;
    mixed[2] = '\\';
    run::MessageQueue queue;
    const SortedPaths sorted =
        sort_paths(paths({forward + "/a.docx", mixed + "\\a.docx", forward}), all_kinds);
    const std::vector<fs::path> documents = collect_documents(sorted, all_kinds, false, queue);
    // a.docx leads because given files come before folder contents. Its second spelling and the
    // copy found in the folder are dropped as repeats.
    EXPECT_EQ(texts(documents),
              (std::vector<std::string>{at("a.docx"), at("Upper.PPTX"), at("b.pdf")}));
}
#endif

// A link to a document is taken as the document; a link to a folder is not followed; a broken
// link is passed over.
TEST_F(GatheringLinks, SearchTakesLinkedDocumentsAndFollowsNoFolderLink)
{
    // filelink.docx is listed under its own name beside its target a.docx, so a link is not
    // resolved to the path it points to.
    EXPECT_EQ(texts(search_folder(root, false, all_kinds)),
              (std::vector<std::string>{at("Upper.PPTX"), at("a.docx"), at("b.pdf"),
                                        at("filelink.docx")}));
    // Even with recursion on, link/g.docx is absent, while the real folder "~tilde dir" is
    // entered.
    EXPECT_EQ(
        texts(search_folder(root, true, {".docx"})),
        (std::vector<std::string>{at("a.docx"), at("filelink.docx"), at("~tilde dir/f.docx")}));
}

// A given link to a folder is a folder; a given broken link is nothing.
TEST_F(GatheringLinks, SortsGivenLinks)
{
    const SortedPaths all =
        sort_paths(paths({at("link"), at("broken.docx"), at("filelink.docx")}), all_kinds);
    EXPECT_EQ(texts(all.files), std::vector<std::string>{at("filelink.docx")});
    EXPECT_EQ(texts(all.folders), std::vector<std::string>{at("link")});
}

// Duplicates are judged by path text, so the link and its target both stay, once each.
TEST_F(GatheringLinks, CollectsALinkedDocumentOfAFolderOnce)
{
    run::MessageQueue queue;
    const std::vector<fs::path> documents =
        collect_documents({{}, paths({to_utf8(root)})}, all_kinds, false, queue);
    EXPECT_EQ(texts(documents), (std::vector<std::string>{at("Upper.PPTX"), at("a.docx"),
                                                          at("b.pdf"), at("filelink.docx")}));
}

TEST_F(Gathering, JoinsNamesToTheFolderTextAsGiven)
{
    // The trailing "/" must neither be doubled nor rewritten: the result is the given text
    // followed by "b.pdf", even where the system's separator is "\".
    const fs::path with_slash = from_utf8(to_utf8(root) + "/");
    EXPECT_EQ(texts(search_folder(with_slash, false, {".pdf"})),
              std::vector<std::string>{to_utf8(root) + "/b.pdf"});
}

TEST_F(Gathering, SortsGivenPathsIntoFilesAndFolders)
{
    // An extension in capitals, to show that the filter ignores case for given files too.
    ASSERT_TRUE(test::write_bytes(root / "REPORT.PDF", "x"));
    // The empty text, the missing file and notes.txt are expected to vanish without an error; the
    // rest keep their given order within files and folders.
    const std::vector<std::string> given{
        at("notes.txt"),    at("sub フォルダ"), at("REPORT.PDF"), "",
        at("missing.docx"), at("~$lock.docx"),  at("old.pdf"),    at("a.docx")};

    const SortedPaths all = sort_paths(paths(given), all_kinds);
    // The "~" rule is for folder contents only; a folder named like a document is a folder.
    EXPECT_EQ(texts(all.files),
              (std::vector<std::string>{at("REPORT.PDF"), at("~$lock.docx"), at("a.docx")}));
    EXPECT_EQ(texts(all.folders), (std::vector<std::string>{at("sub フォルダ"), at("old.pdf")}));

    const SortedPaths office = sort_paths(paths({at("REPORT.PDF"), at("a.docx")}), {".docx"});
    EXPECT_EQ(texts(office.files), std::vector<std::string>{at("a.docx")});

    // One path has an extension that is not allowed and the other does not exist, so both lists
    // stay empty.
    const SortedPaths nothing = sort_paths(paths({at("REPORT.PDF"), at("missing.pdf")}), {".docx"});
    EXPECT_TRUE(nothing.empty());
}

TEST_F(Gathering, UnlistableFoldersAddNothing)
{
    const fs::path unlistable = root / platform::from_utf8("sub フォルダ");
    // Stands in for list_folder and answers nullopt for one folder, which gives a listing failure
    // on any system without touching permissions.
    const FolderLister lister = [&](const fs::path& folder) {
        return folder == unlistable ? std::nullopt : list_folder(folder);
    };
    // c.pptx is lost and so is deeper/e.ai, which is reachable only through the failing folder.
    // old.pdf is still searched, so one failure does not end the whole search.
    EXPECT_EQ(texts(search_folder(root, true, {".pptx", ".ai", ".xlsx"}, lister)),
              (std::vector<std::string>{at("Upper.PPTX"), at("old.pdf/d.xlsx")}));
    EXPECT_TRUE(search_folder(unlistable, true, all_kinds, lister).empty());
    EXPECT_TRUE(search_folder(root / "vanished", true, all_kinds).empty());
    // list_folder reports failure as nullopt, distinct from an empty listing; search_folder turns
    // that failure into an empty result.
    EXPECT_FALSE(list_folder(root / "vanished").has_value());
}

TEST_F(Gathering, FolderWithoutReadPermissionAddsNothing)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no read right away through permission bits (only the "
                    "read-only attribute); the injected lister covers this";
#else
    const fs::path locked = root / platform::from_utf8("sub フォルダ");
    fs::permissions(locked, fs::perms::none);
    // Being root is not enough to skip: the listing must also succeed in spite of the permissions.
    // For another user a successful listing goes on to fail the test below.
    if (::geteuid() == 0 && list_folder(locked).has_value())
        GTEST_SKIP() << "root reads every folder; the injected lister covers this";
#endif
    EXPECT_EQ(texts(search_folder(root, true, {".pptx", ".ai"})),
              std::vector<std::string>{at("Upper.PPTX")});
}

TEST_F(Gathering, CollectsGivenFilesFirstThenEachFolderWithoutDuplicates)
{
    run::MessageQueue queue;
    // a.docx is given directly and found again in its folder; written differently, it counts
    // as another path.
    const SortedPaths sorted{paths({at("b.pdf"), at("a.docx"), to_utf8(root) + "/./a.docx"}),
                             paths({at("sub フォルダ"), to_utf8(root), at("sub フォルダ")})};
    // The search is flat, so "sub フォルダ" gives c.pptx but not deeper/e.ai. Root then adds just
    // Upper.PPTX, as its a.docx and b.pdf were given already, and the repeated sub-folder adds
    // nothing.
    const std::vector<fs::path> documents = collect_documents(sorted, all_kinds, false, queue);
    EXPECT_EQ(texts(documents),
              (std::vector<std::string>{at("b.pdf"), at("a.docx"), to_utf8(root) + "/./a.docx",
                                        at("sub フォルダ/c.pptx"), at("Upper.PPTX")}));
    // Three folders are searched, yet the log line is expected once.
    EXPECT_EQ(queue.drain(),
              std::vector<run::RunMessage>{run::RunMessage::log("フォルダ内を検索中...")});
}

TEST_F(Gathering, NoSearchLineWithoutFolders)
{
    run::MessageQueue queue;
    // Recursion is on but there is no folder to search, so the queue stays empty. The repeated
    // a.docx shows that given files are checked for repeats among themselves too.
    const std::vector<fs::path> documents =
        collect_documents({paths({at("a.docx"), at("a.docx")}), {}}, all_kinds, true, queue);
    EXPECT_EQ(texts(documents), std::vector<std::string>{at("a.docx")});
    EXPECT_TRUE(queue.empty());
}

// Only equal texts are duplicates: no case folding, no separator or Unicode normalisation.
TEST(RemoveDuplicates, KeepsTheFirstOfEqualTextsOnly)
{
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> expected;
    };
    // In the second row the third and fifth texts go, being copies of the first and second, while
    // "/d//a.pdf" stays. The accent row holds names that look alike but differ in bytes: one code
    // point against "e" with a combining mark.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"later copies go, the first stays in place",
         {"/d/a.pdf", "/d/A.pdf", "/d/a.pdf", "/d//a.pdf", "/d/A.pdf"},
         {"/d/a.pdf", "/d/A.pdf", "/d//a.pdf"}},
        {"dot component",
         {"/d/a.pdf", "/d/./a.pdf", "a.pdf", "./a.pdf"},
         {"/d/a.pdf", "/d/./a.pdf", "a.pdf", "./a.pdf"}},
        {"trailing separator", {"/d/sub", "/d/sub/", "/d/sub"}, {"/d/sub", "/d/sub/"}},
        {"backslashes", {"/d/a.pdf", "\\d\\a.pdf"}, {"/d/a.pdf", "\\d\\a.pdf"}},
        {"composed and decomposed accent",
         {"/d/\u00e9.pdf", "/d/e\u0301.pdf", "/d/\u00e9.pdf"},
         {"/d/\u00e9.pdf", "/d/e\u0301.pdf"}},
        {"Japanese names",
         {"/資料/報告書.docx", "/資料/報告書.docx", "/資料/報告書 .docx"},
         {"/資料/報告書.docx", "/資料/報告書 .docx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(remove_duplicates(paths(c.given))), c.expected);
    }
}

} // namespace
} // namespace pixelsieve::run
