/*
 * Turns window geometry into text and back. parse_geometry walks the text once from left to right
 * with one shared position, which read_number moves past each number. Size and offsets may each be
 * missing, but not both, and any mismatch or leftover character gives nothing instead of a partial
 * result.
 */
#include "settings/GeometryText.h"

#include <cctype>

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
        // Tested after every digit, so value never passes 327679 and a long run of digits can't
        // overflow.
        if (value > coordinate_limit)
            return std::nullopt;
        ++pos;
    }
    if (pos == start)
        return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

} // namespace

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
    // Only a digit starts a size, so "+10+20" goes straight to the offsets.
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
            const bool from_far_edge = text[pos] == '-';
            ++pos;
            // The sign before the number picks the edge, a further minus belongs to the number:
            // "+-8" is -8 from the left, "-8" is 8 from the right.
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
    // Only "" and "=" get this far with neither part.
    if (!geometry.width && !geometry.position)
        return std::nullopt;
    return geometry;
}

} // namespace pixelsieve::settings
