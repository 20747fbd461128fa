/*
 * Builds EMF records byte by byte in little-endian order, with helpers that bring coordinates and
 * boxes into a form a record can hold. A record starts with its type and a size still unknown, the
 * appending calls chain, and finish() pads it and fills in the size. It has to be the last call,
 * since it moves the bytes out.
 */
#include "decoder/EmfRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace pixelsieve::decoder {

std::int32_t clamp_device(double value)
{
    // Far beyond any picture (a placeable header's box at one unit per inch is 6.3 million
    // pixels, 100 million units), still well inside 32 bits.
    constexpr double limit = 1 << 28;
    // NaN is the one value unequal to itself; clamp would let it through, and lround has no
    // defined result for it.
    if (!(value == value)) // NaN
        return 0;
    return std::int32_t(std::lround(std::clamp(value, -limit, limit)));
}

RectL normalised(RectL rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    return rect;
}

RectL bounds_of(const std::vector<PointL>& points)
{
    if (points.empty())
        return {};
    // Starts from the first point, since a box starting at zero would always take in the origin.
    RectL bounds{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const PointL& p : points) {
        bounds.left = std::min(bounds.left, p.x);
        bounds.top = std::min(bounds.top, p.y);
        bounds.right = std::max(bounds.right, p.x);
        bounds.bottom = std::max(bounds.bottom, p.y);
    }
    return bounds;
}

EmfRecord::EmfRecord(std::uint32_t type)
{
    u32(type);
    // Holds the place of the size, at offset 4, until finish().
    u32(0);
}

EmfRecord& EmfRecord::u32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data_ += char((value >> (8 * i)) & 0xFF);
    return *this;
}

EmfRecord& EmfRecord::u16(std::uint16_t value)
{
    data_ += char(value & 0xFF);
    data_ += char(value >> 8);
    return *this;
}

EmfRecord& EmfRecord::f32(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

EmfRecord& EmfRecord::bytes(std::string_view value)
{
    data_.append(value);
    return *this;
}

EmfRecord& EmfRecord::rect(const RectL& rect)
{
    return i32(rect.left).i32(rect.top).i32(rect.right).i32(rect.bottom);
}

// Overwrites four bytes already appended; it does not grow the record.
void EmfRecord::set_u32(std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data_[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

std::string EmfRecord::finish()
{
    // The padding counts towards the size: 10 bytes become 12, and 12 is stored.
    while (data_.size() % 4 != 0)
        data_ += '\0';
    set_u32(4, std::uint32_t(data_.size()));
    return std::move(data_);
}

} // namespace pixelsieve::decoder
