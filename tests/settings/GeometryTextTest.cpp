/*
 * Checks the text form of a window's size and position, and the placing of a saved frame on the
 * screens at hand. Parsing is tested on accepted and refused texts, and formatting by exact output
 * and by reading its result back. Fitting is tested on rectangles alone, so no real screen is
 * needed.
 */
#include <gtest/gtest.h>

#include "settings/GeometryText.h"

namespace pixelsieve::test {
namespace {

using settings::WindowGeometry;
using settings::WindowPosition;

// An `expected` of nullopt means that the text must be refused as a whole, not read in part.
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
    // Size and position may each be missing, but not both, and neither may be half given. "+-8" is
    // an offset of -8, whereas "-10" is stored as 10 with a flag set, so the two kinds of minus
    // stay apart.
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

// The "+" before a negative offset is needed for the way back: "-1920" alone would be read as 1920
// with the flag set.
TEST(GeometryText, FormatsNegativeOffsetsAfterAPlusAndReadsThemBack)
{
    EXPECT_EQ(settings::format_geometry(700, 500, 200, 120), "700x500+200+120");
    EXPECT_EQ(settings::format_geometry(700, 500, -8, -8), "700x500+-8+-8");
    EXPECT_EQ(settings::parse_geometry(settings::format_geometry(1024, 768, -1920, 33)),
              sized(1024, 768, WindowPosition{-1920, 33}));
}

// A saved frame comes back whole on one screen's available area, whatever screens there are now.
TEST(GeometryText, FitsAFrameIntoTheAreaThatHoldsMostOfIt)
{
    using settings::ScreenRect;
    const ScreenRect laptop{0, 0, 1280, 770}; // a panel takes the bottom 30
    const ScreenRect right{1280, 0, 1920, 1080};
    // Starts at y = 100, so a frame at y = 50 has to move down as well when it belongs here.
    const ScreenRect left{-1920, 100, 1920, 1080};
    struct FitCase {
        const char* what;
        ScreenRect frame;
        std::vector<ScreenRect> areas;
        ScreenRect expected;
    };
    // A frame past an edge moves just far enough: on the laptop the largest x is 1280 - 702 = 578
    // and the largest y is 770 - 521 = 249. The larger overlap picks the screen: at x = 900 the
    // frame has 380 of its 702 columns on the laptop, at x = 1200 only 80. A frame larger than the
    // area shrinks to it, and without areas it is returned unchanged.
    const FitCase cases[] = {
        {"inside stays", {200, 120, 702, 521}, {laptop}, {200, 120, 702, 521}},
        {"under the panel moves up", {200, 400, 702, 521}, {laptop}, {200, 249, 702, 521}},
        {"title bar above the screen", {200, -60, 702, 521}, {laptop}, {200, 0, 702, 521}},
        {"off every screen, right and below",
         {5000, 4000, 702, 521},
         {laptop},
         {578, 249, 702, 521}},
        {"off every screen, far left", {-9000, 300, 702, 521}, {laptop, right}, {0, 249, 702, 521}},
        {"off every screen, nearer the second",
         {4000, 300, 702, 521},
         {laptop, right},
         {2498, 300, 702, 521}},
        {"mostly on the second screen",
         {1200, 50, 702, 521},
         {laptop, right},
         {1280, 50, 702, 521}},
        {"mostly on the first screen", {900, 50, 702, 521}, {laptop, right}, {578, 50, 702, 521}},
        {"a screen left of the primary",
         {-1000, 50, 702, 521},
         {laptop, left},
         {-1000, 100, 702, 521}},
        {"larger than the screen (saved at 1.5x)",
         {100, 100, 1800, 1100},
         {laptop},
         {0, 0, 1280, 770}},
        {"no screens known", {5000, 4000, 702, 521}, {}, {5000, 4000, 702, 521}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings::fit_into_areas(c.frame, c.areas), c.expected);
    }
}

} // namespace
} // namespace pixelsieve::test
