// The long form of paths, and listing and removing folders whose paths pass 260 characters.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/FolderListing.h"
#include "platform/FreeSpace.h"
#include "platform/LongPath.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TreeRemoval.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LongFolder.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::platform {
namespace {

namespace fs = std::filesystem;

// Exercises the platform layer on paths past 260 characters: first the conversions between plain
// and long form are compared with fixed texts for each system, then listing, free space, reading
// and removal run on real folders. The tests that loop over these lengths build a fresh TempDir
// each time, so one round never sees another's files. The platform functions are mostly given
// plain paths and must cope by themselves, while direct std::filesystem or Win32 calls on long
// paths get long_path() first.
const std::size_t lengths[] = {300, 600};

#ifdef _WIN32

TEST(LongPath, AbsolutePathsTakeTheLongFormWithBackslashesOnly)
{
    struct Case {
        std::wstring given, long_form, shown;
    };
    const std::vector<Case> cases{
        {L"C:\\a\\b.docx", L"\\\\?\\C:\\a\\b.docx", L"C:\\a\\b.docx"},
        {L"C:/a/./x/../b.docx", L"\\\\?\\C:\\a\\b.docx", L"C:\\a\\b.docx"},
        {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a", L"\\\\server\\share\\a"},
        {L"//server/share/a", L"\\\\?\\UNC\\server\\share\\a", L"\\\\server\\share\\a"},
        {L"\\\\?\\C:\\a\\..\\kept", L"\\\\?\\C:\\a\\..\\kept", L"C:\\a\\..\\kept"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share", L"\\\\server\\share"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.given));
        EXPECT_EQ(long_path(c.given).native(), c.long_form);
        // Feeds back long_path()'s own result, so this checks the way back: a path given with
        // slashes returns in its cleaned form, not as it was typed.
        EXPECT_EQ(shown_path(long_path(c.given)).native(), c.shown);
    }
}

TEST(LongPath, TextsShowTheirLongPathsPlain)
{
    EXPECT_EQ(shown_text("cannot open file '\\\\?\\C:\\a\\b.pdf': gone"),
              "cannot open file 'C:\\a\\b.pdf': gone");
    // Every prefix in a text goes, not just the first, and the UNC one leaves two backslashes so
    // that the share still reads as a share.
    EXPECT_EQ(shown_text("\\\\?\\UNC\\server\\share\\a and \\\\?\\D:\\x"),
              "\\\\server\\share\\a and D:\\x");
    // A prefix with neither a drive nor UNC behind it is no path: it stays, before a space as well
    // as at the very end of the text.
    EXPECT_EQ(shown_text("\\\\?\\ alone, \\\\?\\"), "\\\\?\\ alone, \\\\?\\");
}

TEST(LongPath, RelativePathsAreMadeAbsoluteFirst)
{
    const fs::path here = fs::current_path();
    // Both sides pass through long_path(), so they would also agree if neither got the prefix; the
    // check after this one rules that out.
    EXPECT_EQ(long_path(L"a\\b.pdf").native(),
              long_path((here / L"a" / L"b.pdf").native()).native());
    EXPECT_TRUE(long_path(L"a\\b.pdf").native().starts_with(L"\\\\?\\"));
}

#else

TEST(LongPath, IsThePathItselfOnLinux)
{
    // Nothing is tidied here, neither dots nor doubled slashes, and a backslash is an ordinary
    // character in a Linux name, so even a text that looks like the long form must come back
    // unchanged.
    for (const char* text : {"/a/b.docx", "a/./b/../c", "//x//y", "", "\\\\?\\C:\\a"}) {
        EXPECT_EQ(long_path(text).native(), text);
        EXPECT_EQ(shown_path(text).native(), text);
        EXPECT_EQ(shown_text(text), text);
    }
}

#endif

std::vector<std::string> names_of(const std::vector<ListedEntry>& entries)
{
    std::vector<std::string> names;
    for (const ListedEntry& entry : entries)
        names.push_back(to_utf8(entry.name));
    // Directory order is not fixed, so the names are sorted by their UTF-8 bytes: "sub" comes
    // before "画像.png" because ASCII bytes are lower than those of any other character.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LongFolders, AreListedWithTheirEntriesOwnTypes)
{
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        test::TempDir tmp;
        const fs::path folder = test::make_long_folder(tmp.path(), length);
        std::error_code error;
        EXPECT_TRUE(folder_is_empty(folder, error)) << error.message();
        ASSERT_TRUE(test::write_bytes(folder / from_utf8("画像.png"), "x"));
        // std::filesystem is handed the path directly here, so it needs the long form to get past
        // the limit on Windows.
        fs::create_directory(long_path(folder / "sub"), error);
        ASSERT_FALSE(error) << error.message();

        const auto entries = list_entries(folder, error);
        ASSERT_TRUE(entries) << error.message();
        EXPECT_EQ(names_of(*entries), (std::vector<std::string>{"sub", "画像.png"}));
        for (const ListedEntry& entry : *entries)
            EXPECT_EQ(entry.type,
                      entry.name == "sub" ? fs::file_type::directory : fs::file_type::regular);
        EXPECT_FALSE(folder_is_empty(folder, error));
        EXPECT_EQ(entry_type(folder / "sub", error), fs::file_type::directory);
        // A missing entry is an answer and not a failure: the type says not_found and the error
        // stays clear. Listing a missing folder, below, does set the error.
        EXPECT_EQ(entry_type(folder / "none", error), fs::file_type::not_found);
        EXPECT_FALSE(error);
        EXPECT_FALSE(list_entries(folder / "none", error));
        EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    }
}

// Through the long form too: libstdc++'s space() makes that absolute, which mangles it.
TEST(LongFolders, TellTheSpaceLeftOnTheirVolume)
{
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        test::TempDir tmp;
        const fs::path folder = test::make_long_folder(tmp.path(), length);
        // Asks once by the plain path and once by the long form; on Linux the two are the same
        // text.
        for (const fs::path& given : {folder, long_path(folder)}) {
            std::error_code error;
            const fs::space_info space = free_space(given, error);
            EXPECT_FALSE(error) << error.message();
            EXPECT_GT(space.available, 0u);
            EXPECT_GE(space.capacity, space.available);
        }
        // A new error code, so that the one checked below can only come from asking about the
        // missing folder.
        std::error_code error;
        free_space(folder / "none", error);
        EXPECT_TRUE(error);
    }
}

// A PDF is read through ReadOnlyFile: by its plain name, at any length.
TEST(LongFolders, HoldFilesThatOpenForReading)
{
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        test::TempDir tmp;
        const fs::path file = test::make_long_folder(tmp.path(), length) / from_utf8("図.pdf");
        ASSERT_TRUE(test::write_bytes(file, "%PDF-1.4 whole"));
        std::error_code error;
        ReadOnlyFile opened = ReadOnlyFile::open(file, error);
        ASSERT_TRUE(opened) << error.message();
        char bytes[32] = {};
        // The buffer is larger than the 14 bytes written, so a count of exactly 14 shows that the
        // file ended there and nothing followed.
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened.get()), 14u);
        EXPECT_EQ(std::string(bytes, 14), "%PDF-1.4 whole");
        EXPECT_FALSE(ReadOnlyFile::open(file.parent_path() / "none.pdf", error));
        EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    }
}

TEST(LongFolders, AreRemovedWithEverythingInThem)
{
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        test::TempDir tmp;
        const fs::path top = tmp / "top";
        const fs::path folder = test::make_long_folder(top, length);
        for (const char* name : {"a.png", "b.jpeg"})
            ASSERT_TRUE(test::write_bytes(folder / name, "x"));
        // The second argument is the whole length to reach, not an addition, hence the folder's
        // own size plus 300: from a folder of 600 characters this goes on to at least 900.
        const fs::path deeper = test::make_long_folder(folder, folder.native().size() + 300);
        ASSERT_TRUE(test::write_bytes(deeper / "c.gif", "x"));

        std::error_code error;
        // The path given is short; the long ones only turn up on the way down, below top.
        EXPECT_TRUE(remove_tree(top, error)) << error.message();
        EXPECT_EQ(entry_type(top, error), fs::file_type::not_found);
        EXPECT_TRUE(test::list_names(tmp.path()).empty());
        EXPECT_TRUE(remove_tree(top, error)) << "nothing there is no failure";
        EXPECT_FALSE(error);
    }
}

TEST(TreeRemoval, RemovesALinkAndNotWhatItPointsTo)
{
    test::TempDir tmp;
    // Lies beside the tree and not in it, so mine.png can only be lost if the removal follows the
    // link.
    const fs::path kept = tmp / "kept";
    fs::create_directories(kept);
    ASSERT_TRUE(test::write_bytes(kept / "mine.png", "x"));
    const fs::path tree = test::make_long_folder(tmp / "tree", 300);
    std::error_code error;
    fs::create_directory_symlink(kept, long_path(tree / "link"), error);
    // Making links can need a privilege on Windows, so a refusal skips the test instead of failing
    // it.
    if (error)
        GTEST_SKIP() << "this system does not let the test make links: " << error.message();
    // The link is reported as itself, not as the directory it leads to.
    EXPECT_EQ(entry_type(tree / "link", error), fs::file_type::symlink);

    EXPECT_TRUE(remove_tree(tmp / "tree", error)) << error.message();
    EXPECT_EQ(test::list_names(kept), std::vector<std::string>{"mine.png"});
    EXPECT_EQ(test::list_names(tmp.path()), std::vector<std::string>{"kept"});
}

#ifdef _WIN32

// A file held open without delete sharing can't go: the removal stops there and says why,
// rather than trying again.
TEST(TreeRemoval, StopsAtAnEntryThatCannotBeRemoved)
{
    test::TempDir tmp;
    const fs::path folder = test::make_long_folder(tmp / "tree", 300);
    ASSERT_TRUE(test::write_bytes(folder / "held.png", "x"));
    // Sharing is for reading only, which makes Windows refuse to delete the file while this handle
    // is open. CreateFileW gets the long form because the plain path is past the limit.
    const HANDLE held = CreateFileW(long_path(folder / "held.png").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::error_code error;
    EXPECT_FALSE(remove_tree(tmp / "tree", error));
    EXPECT_TRUE(error);
    // Must come before the second removal, whose success then shows that the open handle was the
    // only obstacle and that a removal stopped halfway can be run again.
    CloseHandle(held);
    EXPECT_TRUE(remove_tree(tmp / "tree", error)) << error.message();
}

#endif

} // namespace
} // namespace pixelsieve::platform
