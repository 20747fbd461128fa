// The work folder's owner: what it claims, and that it removes only what it claimed, once.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/office/ScratchFolder.h"
#include "platform/ProcessIdentity.h"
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
    std::filesystem::remove_all(claimed.folder->path());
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

TEST(ScratchFolder, IsMarkedAsThisProcesssAndEmptyingKeepsTheMark)
{
    TempDir dir;
    engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "x");
    ASSERT_TRUE(claimed.folder) << claimed.failure;
    const auto marker = claimed.folder->path() / engine::work_folder_marker;
    EXPECT_EQ(read_bytes(marker), engine::work_folder_marker_text(platform::this_process()));
    // In use by this process: never taken for a leftover.
    EXPECT_FALSE(engine::is_abandoned_work_folder(claimed.folder->path()));

    std::filesystem::create_directories(claimed.folder->path() / "word" / "media");
    ASSERT_TRUE(write_bytes(claimed.folder->path() / "a.zip", "zip"));
    EXPECT_EQ(claimed.folder->empty(), std::nullopt);
    EXPECT_EQ(list_names(claimed.folder->path()),
              std::vector<std::string>{engine::work_folder_marker});
}

// A process of this host that has surely ended: this one's id, started at another time, as a
// recycled process id would be.
platform::ProcessIdentity ended_process()
{
    platform::ProcessIdentity process = platform::this_process();
    process.start = process.start == "1" ? "2" : "1";
    return process;
}

struct Leftover {
    const char* label;
    std::function<void(const std::filesystem::path& folder)> make;
    bool removed;
};

const Leftover leftovers[] = {
    {"MarkedByAnEndedProcess",
     [](const auto& folder) {
         write_bytes(folder / engine::work_folder_marker,
                     engine::work_folder_marker_text(ended_process()));
     },
     true},
    {"MarkedBeforeTheLastBoot",
     [](const auto& folder) {
         platform::ProcessIdentity process = platform::this_process();
         process.boot = "00000000-0000-0000-0000-000000000000";
         write_bytes(folder / engine::work_folder_marker, engine::work_folder_marker_text(process));
     },
     !platform::this_process().boot.empty()},
    {"MarkedByThisRunningProcess",
     [](const auto& folder) {
         write_bytes(folder / engine::work_folder_marker,
                     engine::work_folder_marker_text(platform::this_process()));
     },
     false},
    {"MarkedOnAnotherHost",
     [](const auto& folder) {
         platform::ProcessIdentity process = ended_process();
         process.host += "-elsewhere";
         write_bytes(folder / engine::work_folder_marker, engine::work_folder_marker_text(process));
     },
     false},
    {"MarkerWithSomethingAfterIt",
     [](const auto& folder) {
         write_bytes(folder / engine::work_folder_marker,
                     engine::work_folder_marker_text(ended_process()) + "note=mine\n");
     },
     false},
    {"MarkerOfTheUsersOwn",
     [](const auto& folder) {
         write_bytes(folder / engine::work_folder_marker, "Pixelsieve work folder\n");
     },
     false},
    {"MarkerThatIsAFolder",
     [](const auto& folder) {
         std::filesystem::create_directory(folder / engine::work_folder_marker);
     },
     false},
    {"NoMarker", [](const auto& folder) { write_bytes(folder / "mine.txt", "the user's"); }, false},
};

class ScratchLeftover : public ::testing::TestWithParam<Leftover> {};

// Only what a killed run of this program left goes; the user's folders stay as they are.
TEST_P(ScratchLeftover, GoesOnlyWhenItsMarkerNamesAnEndedProcess)
{
    TempDir dir;
    // Where killed runs leave their folders: from the first name on.
    const auto first = dir / "作業中_x";
    const auto second = dir / "作業中_x_2";
    for (const auto& leftover : {first, second}) {
        std::filesystem::create_directories(leftover / "word");
        GetParam().make(leftover);
    }
    {
        engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "x");
        ASSERT_TRUE(claimed.folder) << claimed.failure;
        EXPECT_EQ(claimed.folder->path(), GetParam().removed ? first : dir / "作業中_x_3");
    }
    EXPECT_EQ(std::filesystem::exists(first), !GetParam().removed);
    EXPECT_EQ(std::filesystem::exists(second), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(Markers, ScratchLeftover, ::testing::ValuesIn(leftovers),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ScratchFolder, TakesNoNameTheRunWrites)
{
    TempDir dir;
    const auto reserved = [&](const std::filesystem::path& folder) {
        return folder == dir / "作業中_media" || folder == dir / "作業中_media_2";
    };
    engine::ScratchFolderClaim claimed = ScratchFolder::claim(dir.path(), "media", reserved);
    ASSERT_TRUE(claimed.folder) << claimed.failure;
    EXPECT_EQ(claimed.folder->path(), dir / "作業中_media_3");
}

} // namespace
} // namespace pixelsieve::test
