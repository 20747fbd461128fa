/*
 * Checks the conversion between window geometry text such as "700x500+200+120" and its size and
 * position, in both directions. A table pairs each text with the parsed value, or with nothing
 * where the text is refused; the second test formats numbers and parses one result back.
 */
#include <gtest/gtest.h>

#include "settings/GeometryText.h"

namespace pixelsieve::test {
namespace {

using settings::WindowGeometry;
using settings::WindowPosition;

struct GeometryCase {
    const char* text;
    std::optional<WindowGeometry> expected;
};

WindowGeometry sized(int w, int h, std::optional<WindowPosition> position = std::nullopt)
{
    return {w, h, position};
}

TEST(GeometryText, ParsesWhatWindowsCanUseAndRefusesTheRest)
{
    // "+-8" gives the offset -8, while "-10" gives 10 with the position's two flags true. Size or
    // position may be absent, but neither may be half there: "700x" and "700x500+1" are refused,
    // and so is a zero size.
    const GeometryCase cases[] = {
        {"700x500+200+120", sized(700, 500, WindowPosition{200, 120})},
        {"700x500+-8+-8", sized(700, 500, WindowPosition{-8, -8})},
        {"=640x480+0+0", sized(640, 480, WindowPosition{0, 0})},
        {"700x500", sized(700, 500)},
        {"+10+20", WindowGeometry{std::nullopt, std::nullopt, WindowPosition{10, 20}}},
        {"700x500-10-20", sized(700, 500, WindowPosition{10, 20, true, true})},
        {"", std::nullopt},
        {"=", std::nullopt},
        {"abc", std::nullopt},
        {"0x500+1+1", std::nullopt},
        {"700x0", std::nullopt},
        {"700x", std::nullopt},
        {"700X500", std::nullopt},
        {"700x500+1", std::nullopt},
        {"700x500+1+2junk", std::nullopt},
        {"700x500 +1+2", std::nullopt},
        {"99999x500", std::nullopt},
        {"700x500+40000+0", std::nullopt},
        {"-700x500", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings::parse_geometry(c.text), c.expected);
    }
}

TEST(GeometryText, FormatsNegativeOffsetsAfterAPlusAndReadsThemBack)
{
    EXPECT_EQ(settings::format_geometry(700, 500, 200, 120), "700x500+200+120");
    EXPECT_EQ(settings::format_geometry(700, 500, -8, -8), "700x500+-8+-8");
    // The offset is written as "+-1920" and has to come back as -1920, not as 1920 with a flag
    // set.
    EXPECT_EQ(settings::parse_geometry(settings::format_geometry(1024, 768, -1920, 33)),
              sized(1024, 768, WindowPosition{-1920, 33}));
}

} // namespace
} // namespace pixelsieve::test
