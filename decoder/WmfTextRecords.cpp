/*
 * Draws the two WMF text records as EMF text. play_text_record hands the record to a reader that
 * unpacks position, bytes and optional advances, and text_out does the layout: it decodes the
 * bytes with the DC font's encoding, works out widths, turns the WMF alignment into a left end and
 * a baseline, and fills the background. text_record then writes the finished string or single
 * characters in device units. With the update flag set, the DC's current position gives the start
 * and is moved on for the next text.
 */
#include "decoder/WmfTextRecords.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

namespace {

constexpr std::uint16_t ta_updatecp = 1;
constexpr std::uint16_t ta_right = 2;
// Contains the bit of ta_right, so it serves both as a value and as the mask: the masked result
// has to be compared as a whole, not tested bit by bit.
constexpr std::uint16_t ta_center = 6;
constexpr std::uint16_t ta_bottom = 8;
// Likewise both a value and the mask for the vertical bits, since 24 includes ta_bottom's 8.
constexpr std::uint16_t ta_baseline = 24;
constexpr std::uint16_t eto_opaque = 2;
constexpr std::uint16_t eto_clipped = 4;

// Writes one text record. `advance` is logical and must hold one entry for each unit, as the EMF's
// spacing array does; `sx` scales it to the device units that `left` and `baseline` are already
// in.
void text_record(WmfPlayback& playback, const RectL& bounds, double left, double baseline,
                 std::u16string_view units, const std::vector<double>& advance, double sx,
                 std::uint16_t options, std::optional<RectL> clip)
{
    EmfRecord r(EMR_EXTTEXTOUTW);
    r.rect(bounds);
    r.u32(1).f32(1.0f).f32(1.0f); // GM_COMPATIBLE, no extra scale
    r.i32(clamp_device(left)).i32(clamp_device(baseline));
    r.u32(std::uint32_t(units.size()));
    // The two offsets are written as 0 and filled in later, when the places of the string and the
    // spacing array are known.
    const std::size_t string_offset_at = r.size();
    r.u32(0).u32(options);
    r.rect(clip.value_or(RectL{}));
    const std::size_t dx_offset_at = r.size();
    r.u32(0);
    r.set_u32(string_offset_at, std::uint32_t(r.size()));
    for (char16_t unit : units)
        r.u16(unit);
    // Pads to a multiple of 4 bytes for the 32-bit array that follows: 3 units take 6 bytes and
    // get 2 more.
    if (units.size() % 2)
        r.u16(0);
    r.set_u32(dx_offset_at, std::uint32_t(r.size()));
    for (double a : advance)
        r.i32(clamp_device(a * sx));
    playback.emit(std::move(r));
}

// Draws `text` at (x, y), logical, with the DC's font, colours and alignment; `dx` holds the
// advance after each byte when the record gives it.
void text_out(WmfPlayback& playback, double x, double y, std::string_view text,
              const std::vector<double>& dx, std::uint16_t options, std::optional<RectL> clip)
{
    if (text.empty() || playback.full())
        return;
    Dc& dc = playback.dc();
    const DecodedText decoded = decode_text(text, dc.font.encoding);
    if (decoded.units.empty())
        return;
    // Advances in logical units, per UTF-16 unit: a character's bytes' advances together.
    const double em = dc.font.height < 0 ? -double(dc.font.height)
                      : dc.font.height > 0
                          ? dc.font.height * 0.85
                          : 12.0 / std::max(1e-9, std::abs(playback.scale_y() / fine));
    std::vector<double> advance(decoded.units.size(), 0.0);
    for (std::size_t i = 0; i < decoded.units.size(); ++i) {
        if (i + 1 < decoded.units.size() && decoded.first_byte[i + 1] == decoded.first_byte[i])
            continue; // the first of a surrogate pair: the second carries the advance
        const std::size_t from = decoded.first_byte[i];
        const std::size_t to =
            i + 1 < decoded.units.size() ? decoded.first_byte[i + 1] : text.size();
        if (!dx.empty()) {
            // For bytes 0x82 0xA0 0x41 in code page 932 with advances 10, 10 and 8, first_byte is
            // 0, 2 and the characters get 20 and 8.
            for (std::size_t b = from; b < to && b < dx.size(); ++b)
                advance[i] += dx[b];
        } else {
            // Without advances the width is a guess from the em: two Latin letters at em 20 come
            // to 11 + 11 = 22.
            advance[i] = (decoded.units[i] < 0x0370 ? 0.55 : 1.0) * em;
        }
    }
    double width = 0;
    for (double a : advance)
        width += a;

    const bool update_cp = dc.text_align & ta_updatecp;
    if (update_cp) {
        x = dc.x;
        y = dc.y;
    }
    const std::uint16_t horizontal = dc.text_align & ta_center;
    const std::uint16_t vertical = dc.text_align & ta_baseline;
    // Device units from here on; text runs left to right whatever the mapping's signs.
    const double sx = std::abs(playback.scale_x());
    const double sy = std::abs(playback.scale_y());
    double left = playback.device_x(x);
    if (horizontal == ta_center)
        left -= width * sx / 2;
    else if (horizontal == ta_right)
        left -= width * sx;
    // With em 20 from a negative height and sy 1, the cell is 24 and the ascent 19.2. A y of 100
    // then puts the baseline at 119.2 for top alignment and at 95.2 for bottom.
    const double cell = (dc.font.height > 0 ? dc.font.height : em * 1.2) * sy;
    const double ascent = cell * 0.8;
    double baseline = playback.device_y(y);
    if (vertical == 0) // TA_TOP
        baseline += ascent;
    else if (vertical == ta_bottom)
        baseline -= cell - ascent;
    // Moves in logical units, like the stored position: from 100, a width of 22 leads to 122, or
    // to 78 for right-aligned text. Centred text leaves the position alone.
    if (update_cp && horizontal != ta_center)
        dc.x += horizontal == ta_right ? -width : width;

    // The fill has to come before the text, which it would otherwise cover.
    if (dc.bk_mode == opaque_mode)
        playback.fill({clamp_device(left), clamp_device(baseline - ascent),
                       clamp_device(left + width * sx), clamp_device(baseline - ascent + cell)},
                      dc.bk_colour);
    // libemf2svg draws the text from its left end on the baseline: set that alignment.
    playback.emit(EmfRecord(EMR_SETTEXTALIGN).u32(ta_baseline));
    const RectL bounds = {clamp_device(left), clamp_device(baseline - ascent),
                          clamp_device(left + width * sx), clamp_device(baseline - ascent + cell)};
    if (dx.empty()) {
        text_record(playback, bounds, left, baseline, decoded.units, advance, sx, options, clip);
        return;
    }
    // libemf2svg sets a string as one run and ignores the advances, which equation and
    // table writers space characters with: one record a character keeps them in place.
    double offset = 0;
    for (std::size_t i = 0; i < decoded.units.size();) {
        std::size_t end = i + 1;
        // Keeps the units of one character in one piece, so a surrogate pair isn't split between
        // records.
        while (end < decoded.units.size() && decoded.first_byte[end] == decoded.first_byte[i])
            ++end;
        const std::u16string_view piece(decoded.units.data() + i, end - i);
        const std::vector<double> piece_advance(advance.begin() + std::ptrdiff_t(i),
                                                advance.begin() + std::ptrdiff_t(end));
        double piece_width = 0;
        for (double a : piece_advance)
            piece_width += a;
        // Placed from the sum of the logical advances so far: with left 50, sx 2 and a first
        // advance of 20, the second character starts at 90.
        const double piece_left = left + offset * sx;
        const RectL piece_bounds = {clamp_device(piece_left), bounds.top,
                                    clamp_device(piece_left + piece_width * sx), bounds.bottom};
        text_record(playback, piece_bounds, piece_left, baseline, piece, piece_advance, sx, options,
                    clip);
        offset += piece_width;
        i = end;
    }
}

void ext_text_out(WmfPlayback& playback, WmfParams& p)
{
    const double y = p.i16(0), x = p.i16(2);
    const std::size_t count = std::size_t(std::max<std::int16_t>(p.i16(4), 0));
    const std::uint16_t options = p.u16(6);
    std::size_t at = 8;
    std::optional<RectL> box;
    // The rectangle is stored only when one of these flags is set, and it moves the string from
    // byte 8 to byte 16. Unlike the parameters of Rectangle, it runs from left to bottom.
    if (options & (eto_opaque | eto_clipped)) {
        const double left = p.i16(8), top = p.i16(10), right = p.i16(12), bottom = p.i16(14);
        box = playback.rect(left, top, right, bottom);
        at += 8;
    }
    const std::string_view text = p.bytes(at, count);
    if (p.bad())
        return;
    // The string is padded to an even length: 3 bytes from offset 8 put the advances at 12.
    at += (count + 1) / 2 * 2;
    std::vector<double> dx;
    // The advances are optional, so the size is tested instead of reading past the end, which
    // would mark the record bad. If they don't all fit, none are used and text_out estimates
    // widths.
    if (at + count * 2 <= p.size())
        for (std::size_t i = 0; i < count; ++i)
            dx.push_back(p.i16(at + i * 2));
    // Done even when the string is empty, since such a record can serve just to paint a rectangle.
    // Only the clip flag is passed on, as the opaque part is finished here.
    if ((options & eto_opaque) && box)
        playback.fill(*box, playback.dc().bk_colour);
    if (count > 0)
        text_out(playback, x, y, text, dx, options & eto_clipped, box);
}

// The position follows the padded string: 5 bytes from offset 2 take up 6, so y is at 8 and x at
// 10.
void text_out_record(WmfPlayback& playback, WmfParams& p)
{
    const std::size_t count = std::size_t(std::max<std::int16_t>(p.i16(0), 0));
    const std::string_view text = p.bytes(2, count);
    const std::size_t after = 2 + (count + 1) / 2 * 2;
    const double y = p.i16(after), x = p.i16(after + 2);
    if (!p.bad())
        text_out(playback, x, y, text, {}, 0, std::nullopt);
}

} // namespace

bool play_text_record(WmfPlayback& playback, const WmfRecord& record)
{
    WmfParams p(record.params);
    switch (record.function) {
    case META_TEXTOUT:
        text_out_record(playback, p);
        return true;
    case META_EXTTEXTOUT:
        ext_text_out(playback, p);
        return true;
    default:
        return false;
    }
}

} // namespace pixelsieve::decoder
