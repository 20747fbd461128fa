#pragma once
// Small WMF pictures made record by record for tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pixelsieve::test {

// WMF record functions the tests write.
enum WmfFunction : std::uint16_t {
    wmf_eof = 0x0000,
    wmf_savedc = 0x001E,
    wmf_setbkmode = 0x0102,
    wmf_setmapmode = 0x0103,
    wmf_restoredc = 0x0127,
    wmf_selectobject = 0x012D,
    wmf_settextalign = 0x012E,
    wmf_dibcreatepatternbrush = 0x0142,
    wmf_deleteobject = 0x01F0,
    wmf_setbkcolor = 0x0201,
    wmf_settextcolor = 0x0209,
    wmf_setwindoworg = 0x020B,
    wmf_setwindowext = 0x020C,
    wmf_createpenindirect = 0x02FA,
    wmf_createfontindirect = 0x02FB,
    wmf_createbrushindirect = 0x02FC,
    wmf_polygon = 0x0324,
    wmf_excludecliprect = 0x0415,
    wmf_intersectcliprect = 0x0416,
    wmf_rectangle = 0x041B,
    wmf_textout = 0x0521,
    wmf_exttextout = 0x0A32,
    wmf_dibstretchblt = 0x0B41,
    wmf_stretchdib = 0x0F43,
};

// A bottom-up one-bit DIB (BITMAPINFOHEADER, black and white) whose rows alternate their bits.
std::string one_bit_dib(std::int32_t width, std::int32_t height);

// Appends records; bytes() puts the headers in front (and EOF behind, unless told not to).
class WmfBuilder {
  public:
    // Gives the picture a placeable header with this bounding box and units per inch.
    WmfBuilder& placeable(std::int16_t left, std::int16_t top, std::int16_t right,
                          std::int16_t bottom, std::uint16_t inch);
    // A record of 16-bit parameter words, in the order the file holds them.
    WmfBuilder& record(std::uint16_t function, std::initializer_list<std::int16_t> words);
    // A record with raw parameter bytes (padded to a whole word).
    WmfBuilder& record_bytes(std::uint16_t function, std::string params);
    // Raw bytes as they are, for damaged files.
    WmfBuilder& raw(const std::string& bytes);

    WmfBuilder& window(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height);
    WmfBuilder& text_colour(std::uint32_t colorref);
    WmfBuilder& bk_colour(std::uint32_t colorref);
    WmfBuilder& bk_mode(std::int16_t mode); // 1 TRANSPARENT, 2 OPAQUE
    WmfBuilder& text_align(std::int16_t align);
    WmfBuilder& solid_brush(std::uint32_t colorref);
    WmfBuilder& null_pen();
    // CreateFontIndirect with this height (logical units, negative for the em), charset and
    // face bytes.
    WmfBuilder& font(std::int16_t height, std::uint8_t charset, const std::string& face);
    WmfBuilder& select(std::uint16_t slot);
    WmfBuilder& remove(std::uint16_t slot); // DeleteObject
    WmfBuilder& rectangle(std::int16_t left, std::int16_t top, std::int16_t right,
                          std::int16_t bottom);
    // ExtTextOut without options; `dx` empty or one advance per byte.
    WmfBuilder& ext_text_out(std::int16_t x, std::int16_t y, const std::string& bytes,
                             const std::vector<std::int16_t>& dx = {});
    WmfBuilder& text_out(std::int16_t x, std::int16_t y, const std::string& bytes);
    // StretchDIBits of all of `dib` into (x, y, width, height) with raster operation `rop`.
    WmfBuilder& stretch_dib(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                            const std::string& dib, std::uint32_t rop);

    std::string bytes(bool with_eof = true) const;

  private:
    bool placeable_ = false;
    std::int16_t box_[4] = {0, 0, 0, 0};
    std::uint16_t inch_ = 0;
    std::string records_;
    std::size_t largest_ = 3; // words
};

} // namespace pixelsieve::test
