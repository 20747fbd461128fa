// The work folder's owner: what it claims, and that it removes only what it claimed, once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/office/ScratchFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::test {
namespace {

using engine::ScratchFolder;

TEST(ScratchFolder, GoesWithItsOwnerWithEverythingInIt)
{
    TempDir dir;
    {
        engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "報告書");
        ASSERT_TRUE(claimed.folder) << claimed.failure;
        EXPECT_EQ(claimed.folder->path(), dir / "作業中_報告書");
        std::filesystem::create_directories(claimed.folder->path() / "word" / "media");
        ASSERT_TRUE(write_bytes(claimed.folder->path() / "word" / "media" / "a.png", "png"));
        // A moved owner hands the folder on: the one it came from removes nothing.
        ScratchFolder moved = std::move(*claimed.folder);
        claimed.folder.reset();
        EXPECT_TRUE(std::filesystem::is_directory(moved.path()));
    }
    EXPECT_TRUE(list_names(dir.path()).empty());
}

TEST(ScratchFolder, RemovesOnceAndLeavesAFolderMadeAfterwardsUnderItsName)
{
    TempDir dir;
    engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "x");
    ASSERT_TRUE(claimed.folder) << claimed.failure;
    const auto path = claimed.folder->path();
    EXPECT_EQ(claimed.folder->remove(), std::nullopt);
    EXPECT_TRUE(list_names(dir.path()).empty());

    std::filesystem::create_directory(path);
    ASSERT_TRUE(write_bytes(path / "keep", "the user's"));
    EXPECT_EQ(claimed.folder->remove(), std::nullopt);
    claimed.folder.reset();
    EXPECT_EQ(read_bytes(path / "keep"), "the user's");
}

TEST(ScratchFolder, AFolderGoneBeforeTheRemovalIsNoFailure)
{
    TempDir dir;
    engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "x");
    ASSERT_TRUE(claimed.folder) << claimed.failure;
    std::filesystem::remove(claimed.folder->path());
    EXPECT_EQ(claimed.folder->remove(), std::nullopt);
}

TEST(ScratchFolder, ATakenNameIsNumberedPastAndAFileAtThePlainNameFails)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "作業中_x");
    {
        engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "x");
        ASSERT_TRUE(claimed.folder) << claimed.failure;
        EXPECT_EQ(claimed.folder->path(), dir / "作業中_x_2");
    }
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"作業中_x"});

    ASSERT_TRUE(write_bytes(dir / "作業中_y", "a file"));
    const engine::ScratchFolderClaim refused = ScratchFolder::claim(dir.path(), "y");
    EXPECT_FALSE(refused.folder);
    EXPECT_TRUE(refused.failure.starts_with("作業フォルダの場所にフォルダではないものがあります: "))
        << refused.failure;
    EXPECT_EQ(read_bytes(dir / "作業中_y"), "a file");
}

} // namespace
} // namespace pixelsieve::test
