/*
 * Turns the WMF records that draw bitmaps or fill with a pattern into EMF output through a
 * WmfPlayback. The function code picks a reader, which takes its fields from fixed byte offsets
 * and hands on to blit for a DIB or to pattern_blit for a fill. blit passes the DIB on as it is or
 * redraws it pixel by pixel first, then emits one EMR_STRETCHDIBITS record. Source rectangles are
 * in DIB pixels, destinations in logical units until the playback maps them.
 */
#include "decoder/WmfBitmapRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

namespace {

// The operations told apart below. With a bitmap, a code that isn't listed is drawn as a plain
// copy; in a pattern fill it draws nothing.
constexpr std::uint32_t srccopy = 0x00CC0020;
constexpr std::uint32_t srcand = 0x008800C6;
constexpr std::uint32_t srcpaint = 0x00EE0086;
constexpr std::uint32_t srcinvert = 0x00660046;
constexpr std::uint32_t notsrccopy = 0x00330008;
constexpr std::uint32_t patcopy = 0x00F00021;
constexpr std::uint32_t blackness = 0x00000042;
constexpr std::uint32_t whiteness = 0x00FF0062;

struct Source {
    double x, y, w, h;
};

void pattern_blit(WmfPlayback& playback, std::uint32_t rop, const RectL& area)
{
    if (rop == patcopy)
        playback.fill(area, std::nullopt);
    else if (rop == blackness)
        playback.fill(area, 0x000000);
    else if (rop == whiteness)
        playback.fill(area, 0xFFFFFF);
    // the rest only mixes with what is drawn already
}

// Draws a DIB into the logical rectangle (x, y, w, h). Raster operations that mix with the
// picture below (the AND mask and XOR image of an icon) become transparency, which is what
// they amount to over a blank page; a mirrored or cropped source is redrawn here.
void blit(WmfPlayback& playback, std::uint32_t rop, std::uint16_t usage, std::string_view bytes,
          Source src, double x, double y, double w, double h)
{
    auto dib = parse_dib(bytes, usage);
    if (!dib || playback.full())
        return;
    const double left = playback.device_x(x), right = playback.device_x(x + w);
    const double top = playback.device_y(y), bottom = playback.device_y(y + h);
    // Compared in device units, so a negative width or height and an axis that the mapping turns
    // round both count, and the two together cancel out.
    const bool mirror_x = right < left;
    const bool mirror_y = bottom < top;
    const std::int32_t dib_h = std::abs(dib->height);
    const bool whole = src.x == 0 && src.y == 0 && src.w == dib->width && src.h == dib_h;
    const bool mixing = rop == srcand || rop == srcpaint || rop == srcinvert || rop == notsrccopy;
    // From here the rectangle has its edges in order; the direction survives only in mirror_x and
    // mirror_y.
    const RectL area = normalised(
        {clamp_device(left), clamp_device(top), clamp_device(right), clamp_device(bottom)});
    if (area.right == area.left || area.bottom == area.top)
        return;
    std::string info(dib->info), bits(dib->bits);
    std::int32_t cx = dib->width, cy = dib_h, sx0 = 0, sy0 = 0;
    // The DIB can pass unchanged only if the emitted record can describe it: a plain copy of the
    // whole picture, the right way round. A 12-byte core header, or a colour table of palette
    // indices (usage 1), is redrawn too, since the record below declares its colours as RGB.
    const bool redraw =
        mixing || mirror_x || mirror_y || !whole || dib->header_size == 12 || usage == 1;
    if (redraw) {
        auto image = playback.redrawn(*dib);
        if (!image)
            return;
        // The source rectangle counts rows from the bottom of a bottom-up DIB.
        std::int32_t x0 = std::clamp<std::int32_t>(std::int32_t(src.x), 0, image->width);
        std::int32_t w0 =
            std::clamp<std::int32_t>(std::int32_t(std::abs(src.w)), 0, image->width - x0);
        std::int32_t y0 = std::int32_t(src.y);
        std::int32_t h0 = std::int32_t(std::abs(src.h));
        // The redrawn image has its top row first. In a bottom-up DIB 100 rows high, a source at y
        // 10 with 30 rows starts at row 100 - 10 - 30 = 60.
        if (dib->height > 0)
            y0 = image->height - y0 - h0;
        y0 = std::clamp<std::int32_t>(y0, 0, image->height);
        // Bounded by the rows left below y0, so the copy stays inside the image. y0 has to be
        // clamped first: otherwise this upper bound could fall below 0, which std::clamp does not
        // allow.
        h0 = std::clamp<std::int32_t>(h0, 0, image->height - y0);
        if (w0 == 0 || h0 == 0)
            return;
        Bgra out;
        out.width = w0;
        out.height = h0;
        out.pixels.resize(std::size_t(w0) * std::size_t(h0) * 4);
        for (std::int32_t row = 0; row < h0; ++row)
            for (std::int32_t col = 0; col < w0; ++col) {
                // Mirroring turns round only the part that is copied: with w0 = 4, column 0 reads
                // x0 + 3 and column 3 reads x0.
                const std::int32_t from_x = x0 + (mirror_x ? w0 - 1 - col : col);
                const std::int32_t from_y = y0 + (mirror_y ? h0 - 1 - row : row);
                const unsigned char* s =
                    image->pixels.data() +
                    (std::size_t(from_y) * std::size_t(image->width) + std::size_t(from_x)) * 4;
                unsigned char* d =
                    out.pixels.data() + (std::size_t(row) * std::size_t(w0) + std::size_t(col)) * 4;
                std::memcpy(d, s, 4);
                // White leaves the page unchanged under AND, as black does under OR and XOR, so
                // those pixels become fully transparent. The others keep their own colour.
                const bool white = s[0] == 255 && s[1] == 255 && s[2] == 255;
                const bool black = s[0] == 0 && s[1] == 0 && s[2] == 0;
                if ((rop == srcand && white) || ((rop == srcpaint || rop == srcinvert) && black))
                    d[0] = d[1] = d[2] = d[3] = 0;
                // Inverts the colour and leaves alpha alone: a byte of 200 becomes 55.
                if (rop == notsrccopy)
                    d[0] = 255 - d[0], d[1] = 255 - d[1], d[2] = 255 - d[2];
            }
        auto encoded = png_dib(out);
        if (!encoded)
            return;
        // The new bitmap holds just the part that was cut out, so the record reads it from 0, 0 at
        // its full size.
        std::tie(info, bits) = std::move(*encoded);
        cx = w0;
        cy = h0;
    } else if (!whole) {
        sx0 = std::int32_t(src.x);
        sy0 = std::int32_t(src.y);
    }
    EmfRecord r(EMR_STRETCHDIBITS);
    r.rect(area);
    r.i32(area.left).i32(area.top).i32(sx0).i32(sy0).i32(cx).i32(cy);
    // The fixed part of EMR_STRETCHDIBITS, counted from the start of the record: 8 bytes of type
    // and size, 16 of bounds, 24 of positions and source size, 16 of offsets and lengths, 8 of
    // usage and operation, 8 of destination size. With 40 bytes of info the bits start at 120.
    const std::uint32_t header_size = 80;
    r.u32(header_size).u32(std::uint32_t(info.size()));
    r.u32(header_size + std::uint32_t(info.size())).u32(std::uint32_t(bits.size()));
    r.u32(0).u32(srccopy); // DIB_RGB_COLORS
    r.i32(area.right - area.left).i32(area.bottom - area.top);
    r.bytes(info).bytes(bits);
    playback.emit(std::move(r));
}

// The destination rectangle at `at` and the bitmap after it, or a pattern fill when the record
// has none; a source without its own size takes the destination's.
void dib_blit_at(WmfPlayback& playback, WmfParams& p, std::uint32_t rop, bool with_bitmap,
                 std::size_t at, double src_x, double src_y, std::optional<double> src_w,
                 std::optional<double> src_h)
{
    // The fields lie in reverse order, height first and x last. They are read before the check, so
    // one test of bad() covers all four.
    const double h = p.i16(at), w = p.i16(at + 2), y = p.i16(at + 4), x = p.i16(at + 6);
    if (p.bad())
        return;
    if (!with_bitmap) {
        pattern_blit(playback, rop, playback.rect(x, y, x + w, y + h));
        return;
    }
    const std::string_view dib = p.rest(at + 8);
    if (!p.bad())
        blit(playback, rop, 0, dib, {src_x, src_y, src_w.value_or(w), src_h.value_or(h)}, x, y, w,
             h);
}

void dib_bitblt(WmfPlayback& playback, WmfParams& p)
{
    const std::uint32_t rop = p.u32(0);
    const double src_y = p.i16(4), src_x = p.i16(6);
    // Without a bitmap the record has a reserved word more, and is a pattern fill.
    const bool with_bitmap = p.size() > 18;
    // With a bitmap the rectangle is at 8 and the DIB at 16. Without one the reserved word moves
    // the rectangle to 10 and the record ends at 18, the size tested above.
    dib_blit_at(playback, p, rop, with_bitmap, with_bitmap ? 8 : 10, src_x, src_y, std::nullopt,
                std::nullopt);
}

void dib_stretchblt(WmfPlayback& playback, WmfParams& p)
{
    const std::uint32_t rop = p.u32(0);
    const bool with_bitmap = p.size() > 22;
    const double src_h = p.i16(4), src_w = p.i16(6), src_y = p.i16(8), src_x = p.i16(10);
    // As in dib_bitblt, but four more bytes of source size come first: the DIB starts at 20, and a
    // record without one ends at 22.
    dib_blit_at(playback, p, rop, with_bitmap, with_bitmap ? 12 : 14, src_x, src_y, src_w, src_h);
}

void pat_blt(WmfPlayback& playback, WmfParams& p)
{
    const std::uint32_t rop = p.u32(0);
    const double h = p.i16(4), w = p.i16(6), y = p.i16(8), x = p.i16(10);
    if (!p.bad())
        pattern_blit(playback, rop, playback.rect(x, y, x + w, y + h));
}

void stretch_dib(WmfPlayback& playback, WmfParams& p)
{
    const std::uint32_t rop = p.u32(0);
    const std::uint16_t usage = p.u16(4);
    const double src_h = p.i16(6), src_w = p.i16(8), src_y = p.i16(10), src_x = p.i16(12),
                 h = p.i16(14), w = p.i16(16), y = p.i16(18), x = p.i16(20);
    const std::string_view dib = p.rest(22);
    if (!p.bad())
        blit(playback, rop, usage, dib, {src_x, src_y, src_w, src_h}, x, y, w, h);
}

void set_dib_to_dev(WmfPlayback& playback, WmfParams& p)
{
    const std::uint16_t usage = p.u16(0);
    const double src_y = p.i16(6), src_x = p.i16(8), h = p.i16(10), w = p.i16(12), y = p.i16(14),
                 x = p.i16(16);
    const std::string_view dib = p.rest(18);
    // The record holds one size and no raster operation, so the source takes the destination's
    // size and the operation is a plain copy.
    if (!p.bad())
        blit(playback, srccopy, usage, dib, {src_x, src_y, w, h}, x, y, w, h);
}

} // namespace

// True says that the record belongs to this family, not that something was drawn: a skipped or
// empty one gives true as well.
bool play_bitmap_record(WmfPlayback& playback, const WmfRecord& record)
{
    WmfParams p(record.params);
    switch (record.function) {
    case META_PATBLT:
        pat_blt(playback, p);
        return true;
    case META_DIBBITBLT:
        dib_bitblt(playback, p);
        return true;
    case META_DIBSTRETCHBLT:
        dib_stretchblt(playback, p);
        return true;
    case META_STRETCHDIB:
        stretch_dib(playback, p);
        return true;
    case META_SETDIBTODEV:
        set_dib_to_dev(playback, p);
        return true;
    default:
        return false;
    }
}

} // namespace pixelsieve::decoder
