/*
 * Checks where the settings file is placed as the environment changes: under APPDATA first,
 * elsewhere than on Windows then under XDG_CONFIG_HOME or HOME, and at last in the working
 * directory. Each test sets the variables through ScopedEnv, which is declared after the temporary
 * folder and so restores them before that folder goes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Utf8Path.h"
#include "settings/SettingsFile.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::test {
namespace {

TEST(SettingsPath, LiesInPixelsieveUnderAppdataAndMakesThatFolder)
{
    TempDir dir;
    const auto appdata = dir / "ユーザー データ";
    ScopedEnv env;
    env.set("APPDATA", platform::to_utf8(appdata));
    const auto path = settings::get_settings_path();
    EXPECT_EQ(path, appdata / "Pixelsieve" / "settings.json");
    EXPECT_TRUE(std::filesystem::is_directory(appdata / "Pixelsieve"));
    // Asking for the path creates the folder but not the file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SettingsPath, WithoutAppdataUsesTheConfigFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows reads APPDATA alone; FallsBackToTheWorkingDirectory covers it";
#endif
    TempDir dir;
    ScopedEnv env;
    // An empty APPDATA counts as none, so the lookup goes on to the configuration folder.
    env.set("APPDATA", "");
    env.set("XDG_CONFIG_HOME", platform::to_utf8(dir / "xdg"));
    EXPECT_EQ(settings::get_settings_path(), dir / "xdg" / "Pixelsieve" / "settings.json");

    env.unset("XDG_CONFIG_HOME");
    env.set("HOME", platform::to_utf8(dir / "home"));
    EXPECT_EQ(settings::get_settings_path(),
              dir / "home" / ".config" / "Pixelsieve" / "settings.json");
}

TEST(SettingsPath, FallsBackToTheWorkingDirectory)
{
    TempDir dir;
    ScopedEnv env;
    env.unset("APPDATA");
    env.unset("XDG_CONFIG_HOME");
    env.unset("HOME");
    EXPECT_EQ(settings::get_settings_path(), std::filesystem::path("settings.json"));

    // A file named Pixelsieve where the folder belongs.
    env.set("APPDATA", platform::to_utf8(dir.path()));
    // The file blocks the folder's creation; the path falls back to the bare name and the file
    // keeps its bytes.
    ASSERT_TRUE(write_bytes(dir / "Pixelsieve", "not a folder"));
    EXPECT_EQ(settings::get_settings_path(), std::filesystem::path("settings.json"));
    EXPECT_EQ(read_bytes(dir / "Pixelsieve"), "not a folder");
}

} // namespace
} // namespace pixelsieve::test
