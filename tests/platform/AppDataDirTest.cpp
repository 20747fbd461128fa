// The application-data folder and the environment it comes from, with a Japanese folder name:
// on Windows the wide environment must carry it whole.

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/AppDataDir.h"
#include "platform/EnvironmentVariable.h"
#include "platform/Utf8Path.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::platform {
namespace {

// The last character lies outside the BMP and takes a surrogate pair in UTF-16, so a conversion
// that handles single units only would damage it.
TEST(EnvironmentVariable, SetReadAndUnsetUnicodeValues)
{
    const std::string name = "PIXELSIEVE_TEST_VARIABLE";
    test::ScopedEnv env;
    // A value inherited from the calling shell would break the first check.
    env.unset(name);
    EXPECT_EQ(environment_variable(name), std::nullopt);
    ASSERT_TRUE(set_environment_variable(name, "ユーザー データ/資料 \xF0\x9F\x93\xA5"));
    EXPECT_EQ(environment_variable(name), std::string("ユーザー データ/資料 \xF0\x9F\x93\xA5"));
    ASSERT_TRUE(unset_environment_variable(name));
    EXPECT_EQ(environment_variable(name), std::nullopt);
}

TEST(AppDataDir, IsAppdataWithItsJapaneseName)
{
    test::TempDir dir;
    const std::filesystem::path appdata = dir / "ユーザー データ";
    test::ScopedEnv env;
    env.set("APPDATA", to_utf8(appdata));
    EXPECT_EQ(app_data_dir(), appdata);
}

// An empty APPDATA has to give the same answer as a missing one, so both passes share one
// expectation on each platform.
TEST(AppDataDir, EmptyOrMissingAppdata)
{
    test::TempDir dir;
    test::ScopedEnv env;
    // This gives the fallback a known folder, so the result doesn't depend on the user's real
    // configuration.
    env.set("XDG_CONFIG_HOME", to_utf8(dir / "xdg"));
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty" : "missing");
        if (empty)
            env.set("APPDATA", "");
        else
            env.unset("APPDATA");
#ifdef _WIN32
        EXPECT_EQ(app_data_dir(), std::nullopt); // Windows reads APPDATA alone
#else
        EXPECT_EQ(app_data_dir(), dir / "xdg");
#endif
    }
}

} // namespace
} // namespace pixelsieve::platform
