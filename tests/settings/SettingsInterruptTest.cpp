// A settings save cut short, by a kill or a full disk, leaves the old file or the new one in
// full, never a mix or a truncated file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "settings/SettingsFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::test {
namespace {

// Two contents large enough that a write takes a while, each recognisable as a whole.
std::string content(char fill)
{
    return "{\"theme\": \"" + std::string(1 << 20, fill) + "\"}";
}

TEST(SettingsInterrupt, AKilledSaveLeavesTheOldOrTheNewFileInFull)
{
    PIXELSIEVE_SKIP_WITHOUT_FORK();
    TempDir dir;
    const auto path = dir / "settings.json";
    const std::string a = content('a');
    const std::string b = content('b');
    ASSERT_TRUE(write_bytes(path, a));

    // Kill the saving process at a different moment each round.
    for (int round = 0; round < 12; ++round) {
        const pid_t child = start_child([&] {
            for (int i = 0;; ++i)
                settings::write_file_atomically(path, i % 2 ? a : b);
        });
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        kill_child(child);

        const std::string now = read_bytes(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(SettingsInterrupt, AFullDiskDuringTheSaveKeepsTheOldFileAndReports)
{
    PIXELSIEVE_SKIP_WITHOUT_FORK();
    TempDir dir;
    const auto path = dir / "settings.json";
    const std::string old_content = "{\"theme\": \"light\"}";
    ASSERT_TRUE(write_bytes(path, old_content));

    const ChildOutcome saved = run_in_child(
        [&] { return settings::write_file_atomically(path, content('n')).value_or("saved"); },
        64 * 1024);

    ASSERT_TRUE(saved.exited);
    EXPECT_NE(saved.output, "saved");
    EXPECT_NE(saved.output.find("can't write"), std::string::npos) << saved.output;
    EXPECT_EQ(read_bytes(path), old_content);
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"settings.json"});
}

} // namespace
} // namespace pixelsieve::test
