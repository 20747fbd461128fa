/*
 * Turns window geometry into text and back, and fits a window rectangle into one of several screen
 * areas. parse_geometry walks one position through the text, which read_number advances for it,
 * and returns nothing at the first part that doesn't fit. fit_into_areas picks an area by overlap,
 * or by distance from the frame's centre, then clamps the frame into it.
 */
#include "settings/GeometryText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace pixelsieve::settings {

namespace {

// X11 and Windows keep window coordinates within 16 bits.
constexpr long coordinate_limit = 32767;

// Reads an optionally negative decimal at `pos`; advances `pos`.
std::optional<int> read_number(std::string_view text, std::size_t& pos, bool allow_minus)
{
    bool negative = false;
    if (allow_minus && pos < text.size() && text[pos] == '-') {
        negative = true;
        ++pos;
    }
    const std::size_t start = pos;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        // Testing after each digit keeps `value` at 327679 or less, so a long run of digits can't
        // overflow a 32-bit long.
        if (value > coordinate_limit)
            return std::nullopt;
        ++pos;
    }
    // A lone minus or a missing number ends here.
    if (pos == start)
        return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b)
{
    const std::int64_t w =
        std::int64_t(std::min(a.x + a.width, b.x + b.width)) - std::max(a.x, b.x);
    const std::int64_t h =
        std::int64_t(std::min(a.y + a.height, b.y + b.height)) - std::max(a.y, b.y);
    // Rectangles apart on both axes have two negative sides, whose product would look like a real
    // area; hence both tests.
    return w > 0 && h > 0 ? w * h : 0;
}

// How far `value` lies outside [low, high).
std::int64_t outside(std::int64_t value, std::int64_t low, std::int64_t high)
{
    // `high` itself is outside: for [0, 1920), 1920 gives 1 and -5 gives 5.
    return value < low ? low - value : value >= high ? value - high + 1 : 0;
}

// Squared distance from the centre of `a` to the nearest point of `b`.
std::int64_t distance(const ScreenRect& a, const ScreenRect& b)
{
    const std::int64_t dx =
        outside(std::int64_t(a.x) + a.width / 2, b.x, std::int64_t(b.x) + b.width);
    const std::int64_t dy =
        outside(std::int64_t(a.y) + a.height / 2, b.y, std::int64_t(b.y) + b.height);
    return dx * dx + dy * dy;
}

} // namespace

ScreenRect fit_into_areas(const ScreenRect& frame, const std::vector<ScreenRect>& areas)
{
    if (areas.empty())
        return frame;
    const ScreenRect* best = &areas.front();
    // Below any real overlap, so the first area is taken even when it shares nothing, and sets the
    // distance to beat.
    std::int64_t best_overlap = -1;
    std::int64_t best_distance = 0;
    for (const ScreenRect& area : areas) {
        const std::int64_t shared = overlap(frame, area);
        const std::int64_t apart = distance(frame, area);
        // Distance counts only while no area has shared any of the frame. Both comparisons are
        // strict, which keeps the earlier area on a tie.
        if (shared > best_overlap || (shared == 0 && best_overlap == 0 && apart < best_distance)) {
            best = &area;
            best_overlap = shared;
            best_distance = apart;
        }
    }
    ScreenRect fitted = frame;
    // Shrinking comes first: it keeps the upper bounds below from falling under the lower ones,
    // which std::clamp requires. With an area from 0 to 1920, a frame at x 1800 and 400 wide is
    // clamped to [0, 1520] and lands at 1520.
    fitted.width = std::min(frame.width, best->width);
    fitted.height = std::min(frame.height, best->height);
    fitted.x = std::clamp(frame.x, best->x, best->x + best->width - fitted.width);
    fitted.y = std::clamp(frame.y, best->y, best->y + best->height - fitted.height);
    return fitted;
}

std::string format_geometry(int width, int height, int x, int y)
{
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

std::optional<WindowGeometry> parse_geometry(std::string_view text)
{
    std::size_t pos = 0;
    if (pos < text.size() && text[pos] == '=')
        ++pos;
    WindowGeometry geometry;
    if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        const auto width = read_number(text, pos, false);
        if (!width || pos >= text.size() || text[pos] != 'x')
            return std::nullopt;
        ++pos;
        const auto height = read_number(text, pos, false);
        if (!height || *width < 1 || *height < 1)
            return std::nullopt;
        geometry.width = width;
        geometry.height = height;
    }
    if (pos < text.size()) {
        WindowPosition position;
        for (int axis = 0; axis < 2; ++axis) {
            if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-'))
                return std::nullopt;
            // The first sign picks the edge, a second one belongs to the number: "+-8" is -8 from
            // the left, "--8" is -8 from the right.
            const bool from_far_edge = text[pos] == '-';
            ++pos;
            const auto offset = read_number(text, pos, true);
            if (!offset)
                return std::nullopt;
            (axis == 0 ? position.x : position.y) = *offset;
            (axis == 0 ? position.x_from_right : position.y_from_bottom) = from_far_edge;
        }
        if (pos != text.size())
            return std::nullopt;
        geometry.position = position;
    }
    // "" and "=" get this far with neither part.
    if (!geometry.width && !geometry.position)
        return std::nullopt;
    return geometry;
}

} // namespace pixelsieve::settings
