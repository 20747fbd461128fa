// CP932 (Windows Shift_JIS) as old ZIP tools write entry names: iconv on Linux,
// MultiByteToWideChar on Windows, the same answers from both.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/CodepageDecoder.h"
#include "platform/TextEncoding.h"

namespace pixelsieve::platform {
namespace {

struct Cp932Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> utf8;
};

TEST(TextEncoding, Cp932ToUtf8)
{
    const Cp932Case cases[] = {
        {"ascii", "word/media/image1.png", "word/media/image1.png"},
        {"kanji", "\x8e\x91\x97\xbf", "資料"},
        {"half_width_katakana", "\xb1\xb2", "ｱｲ"},
        {"nec_special", "\x87\x40", "①"},          // a CP932 extension over Shift_JIS
        {"wave_dash", "\x81\x60", "\xef\xbd\x9e"}, // CP932's FULLWIDTH TILDE, not U+301C
        {"empty", "", ""},
        {"lone_lead_byte", "a\x82", std::nullopt},
    };
    for (const Cp932Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp932_to_utf8(c.bytes), c.utf8);
    }
}

TEST(CodepageDecoder, OneCharacterAtATimeAsUtf16)
{
    CodepageDecoder cp932(932, "CP932");
    EXPECT_EQ(cp932.character("\x8e\x91"), std::u16string(u"資"));
    EXPECT_EQ(cp932.character("A"), std::u16string(u"A"));
    EXPECT_EQ(cp932.character("\x82"), std::nullopt); // a lead byte alone
    // A failure leaves no state behind for the next character.
    EXPECT_EQ(cp932.character("\x97\xbf"), std::u16string(u"料"));

    CodepageDecoder cp1252(1252, "CP1252");
    EXPECT_EQ(cp1252.character("\x80"), std::u16string(u"€"));
    EXPECT_EQ(cp1252.character("\xe9"), std::u16string(u"é"));
}

} // namespace
} // namespace pixelsieve::platform
