#pragma once
// One EMF record as the WMF translation writes it, and the device points and rectangles its
// fields hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::decoder {

// EMF record types.
enum : std::uint32_t {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYPOLYGON = 8,
    EMR_EOF = 14,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
};

struct PointL {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RectL {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// `value` rounded to a device coordinate, clamped far beyond any picture; 0 for NaN.
std::int32_t clamp_device(double value);
// `rect` with left <= right and top <= bottom.
RectL normalised(RectL rect);
// The smallest rectangle holding `points`; all zeros when there are none.
RectL bounds_of(const std::vector<PointL>& points);

// One EMF record being written, little-endian; finish() pads it to whole words and sets its
// size.
class EmfRecord {
  public:
    explicit EmfRecord(std::uint32_t type);

    EmfRecord& u32(std::uint32_t value);
    EmfRecord& i32(std::int32_t value) { return u32(std::uint32_t(value)); }
    EmfRecord& u16(std::uint16_t value);
    EmfRecord& f32(float value);
    EmfRecord& bytes(std::string_view value);
    EmfRecord& rect(const RectL& rect);
    std::size_t size() const { return data_.size(); }
    // Overwrites the 32-bit field at `at`, which must be written already.
    void set_u32(std::size_t at, std::uint32_t value);
    // The record's bytes; the record is empty after.
    std::string finish();

  private:
    std::string data_;
};

} // namespace pixelsieve::decoder
