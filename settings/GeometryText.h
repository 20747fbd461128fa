#pragma once
// Window geometry as text, "WxH+X+Y": the size of the window's inside and the position of its
// outer top-left corner, both in whole pixels. A negative position keeps its plus: "+-8".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::settings {

struct WindowPosition {
    int x = 0;
    int y = 0;
    // "-X" / "-Y": the offset counts from the right / bottom edge of the screen, as X11
    // geometry strings do.
    bool x_from_right = false;
    bool y_from_bottom = false;
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

struct WindowGeometry {
    std::optional<int> width; // width and height are both there or both missing
    std::optional<int> height;
    std::optional<WindowPosition> position;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// A rectangle on the desktop, in the window system's pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// `frame` (a window's outer rectangle) moved, and shrunk where it is larger, into the one of
// `areas` (the screens' available areas) that holds most of it, or the nearest when none holds
// any of it; the earlier area wins a tie. `frame` unchanged when `areas` is empty.
ScreenRect fit_into_areas(const ScreenRect& frame, const std::vector<ScreenRect>& areas);

// "700x500+200+120"; negative offsets as "+-8".
std::string format_geometry(int width, int height, int x, int y);

// Reads "[=][WxH][{+|-}X{+|-}Y]" with optional minus signs on X and Y. Nothing for a text a
// window can't use: empty, malformed, a size below 1 or any number beyond 32767 in magnitude.
std::optional<WindowGeometry> parse_geometry(std::string_view text);

} // namespace pixelsieve::settings
