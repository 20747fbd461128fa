// One name's limit: 255 bytes on Linux, 255 UTF-16 units on Windows. A Japanese character is
// three bytes but one unit, a character outside the BMP four bytes but two units.

#include <string>

#include <gtest/gtest.h>

#include "platform/FileNameLimit.h"

namespace pixelsieve::platform {
namespace {

constexpr bool units_are_utf16 =
#ifdef _WIN32
    true;
#else
    false;
#endif

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct LengthCase {
    const char* name;
    std::string text;
    std::size_t bytes; // the length on Linux
    std::size_t utf16; // the length on Windows
};

TEST(FileNameLimit, LengthCountsThePlatformsUnits)
{
    const LengthCase cases[] = {
        {"ascii", "image1.png", 10, 10},
        {"japanese", "資料", 6, 2},
        {"outside_bmp", "\xF0\x9F\x93\xA5", 4, 2},
        {"mixed", "a資\xF0\x9F\x93\xA5", 8, 4},
        {"empty", "", 0, 0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_length(c.text), units_are_utf16 ? c.utf16 : c.bytes);
    }
}

TEST(FileNameLimit, JapaneseNamesFitByThePlatformsRule)
{
    // 85 Japanese characters: 255 bytes, 85 units; 86 of them: 258 bytes, 86 units.
    EXPECT_TRUE(name_fits(repeat("資", 85)));
    EXPECT_EQ(name_fits(repeat("資", 86)), units_are_utf16);
    EXPECT_EQ(name_fits(repeat("資", 255)), units_are_utf16);
    EXPECT_FALSE(name_fits(repeat("資", 256)));
    EXPECT_TRUE(name_fits(repeat("a", 255)));
    EXPECT_FALSE(name_fits(repeat("a", 256)));
}

TEST(FileNameLimit, CutKeepsWholeCharacters)
{
    // Room for 4 units: 1 byte + 3 bytes on Linux; "a", "資", and half a pair never on Windows.
    const std::string text = "a資\xF0\x9F\x93\xA5z";
    EXPECT_EQ(cut_to_fit(text, 4), units_are_utf16 ? "a資\xF0\x9F\x93\xA5" : "a資");
    EXPECT_EQ(cut_to_fit(text, 3), units_are_utf16 ? "a資" : "a");
    EXPECT_EQ(cut_to_fit(text, 2), units_are_utf16 ? "a資" : "a");
    EXPECT_EQ(cut_to_fit(text, 0), "");
    EXPECT_EQ(cut_to_fit(repeat("資", 300), name_limit), repeat("資", units_are_utf16 ? 255 : 85));
}

} // namespace
} // namespace pixelsieve::platform
