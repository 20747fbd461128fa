/*
 * Assembles the bytes of a WMF file in memory. The drawing calls put their arguments into the
 * file's word order and append a finished record through record_bytes(), which also tracks the
 * largest record. bytes() then works out the headers from what has gathered and puts them in
 * front. Records stay in call order, and the calls return the builder so that they can be chained.
 */
#include "tests/support/WmfBuilder.h"

#include <algorithm>

namespace pixelsieve::test {

namespace {

void put16(std::string& out, std::uint16_t value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

// Low word first, and low byte first within it: 0x9AC6CDD7 becomes D7 CD C6 9A.
void put32(std::string& out, std::uint32_t value)
{
    put16(out, std::uint16_t(value & 0xFFFF));
    put16(out, std::uint16_t(value >> 16));
}

// With high(), splits a 32-bit value into the signed words record() takes. 0x00FF8040 gives
// 0x8040, negative as an int16, and 0x00FF; put16() writes the same bits back.
std::int16_t low(std::uint32_t value)
{
    return std::int16_t(value & 0xFFFF);
}

std::int16_t high(std::uint32_t value)
{
    return std::int16_t(value >> 16);
}

} // namespace

WmfBuilder& WmfBuilder::placeable(std::int16_t left, std::int16_t top, std::int16_t right,
                                  std::int16_t bottom, std::uint16_t inch)
{
    placeable_ = true;
    box_[0] = left;
    box_[1] = top;
    box_[2] = right;
    box_[3] = bottom;
    inch_ = inch;
    return *this;
}

WmfBuilder& WmfBuilder::record(std::uint16_t function, std::initializer_list<std::int16_t> words)
{
    std::string params;
    for (std::int16_t word : words)
        put16(params, std::uint16_t(word));
    return record_bytes(function, params);
}

// Record sizes count 16-bit words, hence the padding. The 3 covers the size field (two words) and
// the function: 5 parameter bytes become 6, and the record is 6 words long.
WmfBuilder& WmfBuilder::record_bytes(std::uint16_t function, std::string params)
{
    if (params.size() % 2)
        params += '\0';
    const std::size_t words = 3 + params.size() / 2;
    put32(records_, std::uint32_t(words));
    put16(records_, function);
    records_ += params;
    largest_ = std::max(largest_, words);
    return *this;
}

// Goes round record_bytes(): nothing is padded, and largest_ does not change, though the bytes do
// count towards the file size in the header.
WmfBuilder& WmfBuilder::raw(const std::string& bytes)
{
    records_ += bytes;
    return *this;
}

WmfBuilder& WmfBuilder::window(std::int16_t x, std::int16_t y, std::int16_t width,
                               std::int16_t height)
{
    // WMF stores these parameters in the reverse of the GDI call's order, so y comes before x and
    // height before width.
    record(wmf_setwindoworg, {y, x});
    return record(wmf_setwindowext, {height, width});
}

WmfBuilder& WmfBuilder::text_colour(std::uint32_t colorref)
{
    return record(wmf_settextcolor, {low(colorref), high(colorref)});
}

WmfBuilder& WmfBuilder::bk_colour(std::uint32_t colorref)
{
    return record(wmf_setbkcolor, {low(colorref), high(colorref)});
}

WmfBuilder& WmfBuilder::bk_mode(std::int16_t mode)
{
    return record(wmf_setbkmode, {mode, 0});
}

WmfBuilder& WmfBuilder::text_align(std::int16_t align)
{
    return record(wmf_settextalign, {align, 0});
}

WmfBuilder& WmfBuilder::solid_brush(std::uint32_t colorref)
{
    // Style 0 is a solid brush; the colour takes two words and the last is the hatch, which a
    // solid brush ignores.
    return record(wmf_createbrushindirect, {0, low(colorref), high(colorref), 0});
}

WmfBuilder& WmfBuilder::null_pen()
{
    // Pen style 5 is PS_NULL; width and colour follow as zeros.
    return record(wmf_createpenindirect, {5, 0, 0, 0, 0});
}

// The fixed fields take 18 bytes and the face name follows with its terminating NUL. "Arial" makes
// 24 parameter bytes, so a record of 15 words.
WmfBuilder& WmfBuilder::font(std::int16_t height, std::uint8_t charset, const std::string& face)
{
    std::string params;
    put16(params, std::uint16_t(height));
    for (int i = 0; i < 3; ++i)
        put16(params, 0); // width, escapement, orientation
    put16(params, 400);   // weight
    params += '\0';       // italic
    params += '\0';       // underline
    params += '\0';       // strike-out
    params += char(charset);
    params += std::string(4, '\0'); // precisions, quality, pitch and family
    params += face;
    params += '\0';
    return record_bytes(wmf_createfontindirect, params);
}

// A player puts each new object in the lowest free slot. The builder does not track this, so the
// caller counts: a brush and then a font made first are slots 0 and 1.
WmfBuilder& WmfBuilder::select(std::uint16_t slot)
{
    return record(wmf_selectobject, {std::int16_t(slot)});
}

WmfBuilder& WmfBuilder::remove(std::uint16_t slot)
{
    return record(wmf_deleteobject, {std::int16_t(slot)});
}

WmfBuilder& WmfBuilder::rectangle(std::int16_t left, std::int16_t top, std::int16_t right,
                                  std::int16_t bottom)
{
    return record(wmf_rectangle, {bottom, right, top, left});
}

WmfBuilder& WmfBuilder::ext_text_out(std::int16_t x, std::int16_t y, const std::string& bytes,
                                     const std::vector<std::int16_t>& dx)
{
    std::string params;
    put16(params, std::uint16_t(y));
    put16(params, std::uint16_t(x));
    put16(params, std::uint16_t(bytes.size()));
    put16(params, 0); // options
    params += bytes;
    // The advances must start on a word boundary. The count written above stays unpadded: "abc" is
    // stored as 3 with one filler byte after it.
    if (params.size() % 2)
        params += '\0';
    for (std::int16_t advance : dx)
        put16(params, std::uint16_t(advance));
    return record_bytes(wmf_exttextout, params);
}

WmfBuilder& WmfBuilder::stretch_dib(std::int16_t x, std::int16_t y, std::int16_t width,
                                    std::int16_t height, const std::string& dib, std::uint32_t rop)
{
    // Reads a little-endian word from the DIB's header: the low halves of the height at offset 8
    // and the width at offset 4. `dib` must therefore hold at least 10 bytes.
    const auto dib_word = [&](std::size_t at) {
        return std::uint16_t(static_cast<unsigned char>(dib[at]) |
                             (static_cast<unsigned char>(dib[at + 1]) << 8));
    };
    std::string params;
    put32(params, rop);
    put16(params, 0);           // DIB_RGB_COLORS
    put16(params, dib_word(8)); // source height, width, y, x
    put16(params, dib_word(4));
    put16(params, 0);
    put16(params, 0);
    put16(params, std::uint16_t(height));
    put16(params, std::uint16_t(width));
    put16(params, std::uint16_t(y));
    put16(params, std::uint16_t(x));
    params += dib;
    return record_bytes(wmf_stretchdib, params);
}

std::string one_bit_dib(std::int32_t width, std::int32_t height)
{
    std::string dib;
    put32(dib, 40);
    put32(dib, std::uint32_t(width));
    put32(dib, std::uint32_t(height));
    put16(dib, 1); // planes
    put16(dib, 1); // bits
    // The fifth of these six fields is the number of colours used, which matches the two palette
    // entries below.
    for (int i = 0; i < 6; ++i)
        put32(dib, i == 4 ? 2 : 0); // no compression, sizes, resolution; two colours
    // The explicit length is needed because the literal starts with a NUL. The entries are black
    // and white, four bytes each.
    dib += std::string("\0\0\0\0\xff\xff\xff\0", 8);
    // DIB rows are padded to 4 bytes: a width of 32 takes 4 bytes, 33 takes 8.
    const std::size_t stride = (std::size_t(width) + 31) / 32 * 4;
    dib += std::string(stride * std::size_t(height), '\x55');
    return dib;
}

// Unlike ExtTextOut, this record holds the string before the position, so the padding keeps y and
// x on word boundaries.
WmfBuilder& WmfBuilder::text_out(std::int16_t x, std::int16_t y, const std::string& bytes)
{
    std::string params;
    put16(params, std::uint16_t(bytes.size()));
    params += bytes;
    if (params.size() % 2)
        params += '\0';
    put16(params, std::uint16_t(y));
    put16(params, std::uint16_t(x));
    return record_bytes(wmf_textout, params);
}

std::string WmfBuilder::bytes(bool with_eof) const
{
    // Works on a copy, so the builder can take more records and give its bytes again.
    std::string records = records_;
    if (with_eof) {
        put32(records, 3);
        put16(records, wmf_eof);
    }
    std::string out;
    if (placeable_) {
        put32(out, 0x9AC6CDD7);
        put16(out, 0); // handle
        for (std::int16_t v : box_)
            put16(out, std::uint16_t(v));
        put16(out, inch_);
        put32(out, 0);
        // The checksum is the XOR of the ten words before it, so it has to be taken while `out`
        // holds only the placeable header.
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < out.size(); i += 2)
            checksum ^= std::uint16_t(static_cast<unsigned char>(out[i]) |
                                      (static_cast<unsigned char>(out[i + 1]) << 8));
        put16(out, checksum);
    }
    put16(out, 1);      // in memory
    put16(out, 9);      // header words
    put16(out, 0x0300); // Windows 3.0
    // The size in words covers the 18-byte standard header and the records, but not the placeable
    // header. With the EOF record alone it is (18 + 6) / 2 = 12.
    put32(out, std::uint32_t((18 + records.size()) / 2));
    put16(out, 16); // objects
    // largest_ starts at 3 words, the size of the EOF record, so it is right even when no other
    // record was added.
    put32(out, std::uint32_t(largest_));
    put16(out, 0);
    return out + records;
}

} // namespace pixelsieve::test
