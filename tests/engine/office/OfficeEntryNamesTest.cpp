// Entry names from stored bytes to safe relative paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/office/EntryNames.h"

namespace pixelsieve::engine {
namespace {

// One row of the table: an entry name as stored, and the path parts sanitise_entry_name must
// return for it, in order. An empty vector is a valid expectation and means nothing usable is left
// of the name.
struct SanitiseCase {
    std::string name;
    std::vector<std::string> expected;
};

// gtest finds this overload by argument-dependent lookup, so a failing row shows its quoted name
// instead of a dump of the struct's bytes.
void PrintTo(const SanitiseCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class SanitiseEntryName : public ::testing::TestWithParam<SanitiseCase> {};

TEST_P(SanitiseEntryName, StaysBelowTheUnpackingFolder)
{
    EXPECT_EQ(sanitise_entry_name(GetParam().name), GetParam().expected);
}

using V = std::vector<std::string>;

// ".." parts are dropped, not resolved: "word/media/../../../up.gif" gives word, media, up.gif, so
// three steps up climb nowhere. Drive letters and the server and share of a UNC name go too.
// Forbidden characters turn into one underscore apiece, so four of them give "____". CON.png gains
// a leading underscore because its stem is a device name; console.png merely starts like one and
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Names, SanitiseEntryName,
    ::testing::Values(SanitiseCase{"word/media/image1.png", V{"word", "media", "image1.png"}},
                      SanitiseCase{"../../evil.gif", V{"evil.gif"}},
                      SanitiseCase{"word/media/../../../up.gif", V{"word", "media", "up.gif"}},
                      SanitiseCase{"/tmp/absolute.gif", V{"tmp", "absolute.gif"}},
                      SanitiseCase{"word\\media\\..\\..\\back.gif", V{"word", "media", "back.gif"}},
                      SanitiseCase{"C:/drive.gif", V{"drive.gif"}},
                      SanitiseCase{"c:relative.gif", V{"relative.gif"}},
                      SanitiseCase{"C:\\Windows\\x.gif", V{"Windows", "x.gif"}},
                      SanitiseCase{"//server/share/word/media/unc.gif",
                                   V{"word", "media", "unc.gif"}},
                      SanitiseCase{"\\\\server\\share\\unc.gif", V{"unc.gif"}},
                      SanitiseCase{"word//media/./a.png", V{"word", "media", "a.png"}},
                      SanitiseCase{"word/media/", V{"word", "media"}},
                      SanitiseCase{"word/media/a:b?c*.png", V{"word", "media", "a_b_c_.png"}},
                      SanitiseCase{"word/media/<\"|>.png", V{"word", "media", "____.png"}},
                      SanitiseCase{"word/media/tab\there.png", V{"word", "media", "tab_here.png"}},
                      SanitiseCase{"word/media/trailing.png..", V{"word", "media", "trailing.png"}},
                      SanitiseCase{"word/dots.../x", V{"word", "dots", "x"}},
                      SanitiseCase{".../x", V{"x"}},
                      SanitiseCase{"word/media/CON.png", V{"word", "media", "_CON.png"}},
                      SanitiseCase{"word/media/lpt1", V{"word", "media", "_lpt1"}},
                      SanitiseCase{"word/media/console.png", V{"word", "media", "console.png"}},
                      SanitiseCase{"word/media/写真 1.png", V{"word", "media", "写真 1.png"}},
                      SanitiseCase{"..", V{}}, SanitiseCase{"/", V{}}, SanitiseCase{"C:", V{}},
                      SanitiseCase{"", V{}}));

TEST(DecodeEntryName, KeepsUtf8)
{
    EXPECT_EQ(decode_entry_name("word/media/写真.png"), "word/media/写真.png");
    EXPECT_EQ(decode_entry_name("word/media/image1.png"), "word/media/image1.png");
}

TEST(DecodeEntryName, ReadsCp932WhenNotUtf8)
{
    // 画像 and 表示; 表 ends in 0x5C, which must not become a separator.
    EXPECT_EQ(decode_entry_name("word/media/\x89\xe6\x91\x9c.png"), "word/media/画像.png");
    EXPECT_EQ(decode_entry_name("word/media/\x95\x5c\x8e\xa6.png"), "word/media/表示.png");
    // Decoding has to come before splitting: the raw bytes hold a 0x5C inside a character, and
    // splitting them first would cut the file name in two.
    EXPECT_EQ(sanitise_entry_name(decode_entry_name("word/media/\x95\x5c\x8e\xa6.png")),
              (V{"word", "media", "表示.png"}));
}

// The literal is split after \xff because a hex escape swallows every hex digit that follows, and
// "b" is one.
TEST(DecodeEntryName, ReplacesBytesThatAreNeitherUtf8NorCp932)
{
    // 0xFF is no CP932 lead byte; the valid UTF-8 around it stays.
    EXPECT_EQ(decode_entry_name("a\xff"
                                "b写"),
              "a_b写");
}

TEST(IsValidUtf8, RejectsMalformedSequences)
{
    EXPECT_TRUE(is_valid_utf8("plain ascii"));
    EXPECT_TRUE(is_valid_utf8("日本語 \xf0\x9f\x93\xb7"));
    // The two bytes carry the value 0x2F, which fits in one.
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));         // overlong "/"
    // These three bytes would decode to U+D800.
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));     // surrogate
    // These would decode to U+110000, one past the last code point.
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80")); // past U+10FFFF
    // 0xE6 announces three bytes and two are there.
    EXPECT_FALSE(is_valid_utf8("\xe6\x97"));         // cut short
}

TEST(IsFolderEntryName, TrailingSlashOrBackslash)
{
    EXPECT_TRUE(is_folder_entry_name("word/media/"));
    // The check takes names before sanitising, while backslashes still act as separators.
    EXPECT_TRUE(is_folder_entry_name("word\\media\\"));
    EXPECT_FALSE(is_folder_entry_name("word/media"));
    // An empty name has no last character to look at.
    EXPECT_FALSE(is_folder_entry_name(""));
}

} // namespace
} // namespace pixelsieve::engine
