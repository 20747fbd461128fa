#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/EnvironmentVariable.h"
#include "platform/QtPlatformArguments.h"

namespace pixelsieve::platform {
namespace {

using Arguments = std::vector<std::string>;

struct Case {
    const char* what;
    Arguments given;
    bool variable_set;
    Arguments expected;
};

// As the Start menu starts the program (no argument, no variable) Qt gets DirectWrite; any
// platform the user names wins.
TEST(QtPlatformArguments, DirectWriteUnlessTheUserNamesAPlatform)
{
    const std::string dw = directwrite_platform;
    const std::vector<Case> cases = {
        {"plain start", {"pixelsieve.exe"}, false, {"pixelsieve.exe", "-platform", dw}},
        {"with a document",
         {"pixelsieve.exe", "a.pdf"},
         false,
         {"pixelsieve.exe", "-platform", dw, "a.pdf"}},
        {"the user's -platform",
         {"pixelsieve.exe", "-platform", "windows:fontengine=gdi"},
         false,
         {"pixelsieve.exe", "-platform", "windows:fontengine=gdi"}},
        {"the user's --platform",
         {"pixelsieve.exe", "a.pdf", "--platform", "offscreen"},
         false,
         {"pixelsieve.exe", "a.pdf", "--platform", "offscreen"}},
        {"QT_QPA_PLATFORM set", {"pixelsieve.exe"}, true, {"pixelsieve.exe"}},
        {"a program named -platform", {"-platform"}, false, {"-platform", "-platform", dw}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(with_directwrite_fonts(c.given, c.variable_set), c.expected) << c.what;
}

// QApplication gets a count and a null-ended vector of the same texts; with QT_QPA_PLATFORM
// set (as it is for every test) nothing is added on any system.
TEST(QtPlatformArguments, HoldsAVectorQApplicationCanKeep)
{
    const auto before = environment_variable("QT_QPA_PLATFORM");
    ASSERT_TRUE(set_environment_variable("QT_QPA_PLATFORM", "offscreen"));
    std::string program = "pixelsieve.exe", document = "a.pdf";
    char* argv[] = {program.data(), document.data(), nullptr};
    QtPlatformArguments arguments(2, argv);
    ASSERT_EQ(arguments.argc(), 2);
    EXPECT_STREQ(arguments.argv()[0], "pixelsieve.exe");
    EXPECT_STREQ(arguments.argv()[1], "a.pdf");
    EXPECT_EQ(arguments.argv()[2], nullptr);
    if (before)
        set_environment_variable("QT_QPA_PLATFORM", *before);
    else
        unset_environment_variable("QT_QPA_PLATFORM");
}

} // namespace
} // namespace pixelsieve::platform
