/*
 * Plays the records that create, select and delete WMF objects. Creating takes a slot in the
 * playback's table; pens, brushes and fonts are also written to the EMF under the handle derived
 * from that slot, while palettes and regions live in the table alone. Selecting stores the slot,
 * or for a font a copy, in the DC, where later records find it. Later records name objects by slot
 * number, so a malformed creation must still use up a slot or the numbers after it would shift.
 * Deleting frees the slot for the next creation.
 */
#include "decoder/WmfObjectRecords.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

namespace {

// `front` over `back`, covering the share `cover` of it.
std::uint32_t mix(std::uint32_t front, std::uint32_t back, double cover)
{
    // Blends each of the three colour bytes separately and leaves the top byte zero. Black over
    // white with a cover of 8/64 gives 255 * 56/64 = 223.125, so 223 in each byte.
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double f = (front >> shift) & 0xFF, b = (back >> shift) & 0xFF;
        out |= std::uint32_t(std::lround(f * cover + b * (1 - cover))) << shift;
    }
    return out;
}

void create_pen(WmfPlayback& playback, WmfParams& p)
{
    const std::uint16_t style = p.u16(0);
    const double width = p.i16(2);
    const std::uint32_t ref = p.u32(6);
    // Taken after the last read, since one failed read is enough to set it.
    const bool bad = p.bad();
    auto slot = playback.new_slot(ObjectKind::pen);
    if (!slot)
        return;
    // A bad record still takes its slot, as the player's table does; it draws as the default.
    const std::int32_t device_width = bad ? fine : std::max(fine, playback.length_x(width));
    // The width is at least `fine`, so a pen of width 0 comes out one picture pixel wide. The mask
    // 0x0F0F keeps the line style and end cap and drops the join bits.
    playback.emit(EmfRecord(EMR_CREATEPEN)
                      .u32(WmfPlayback::handle_of(*slot))
                      // Geometric: libemf2svg draws every cosmetic pen one unit wide, a
                      // sixteenth of a pixel here.
                      .u32(ps_geometric | (bad ? 0 : style & 0x0F0F))
                      .i32(device_width)
                      .i32(0)
                      .u32(bad ? 0 : playback.colour(ref)));
}

void create_brush(WmfPlayback& playback, WmfParams& p)
{
    std::uint16_t style = p.u16(0);
    const std::uint32_t ref = p.u32(2);
    const std::uint16_t hatch = p.u16(6);
    const bool bad = p.bad();
    auto slot = playback.new_slot(ObjectKind::brush);
    if (!slot)
        return;
    if (bad || (style != 0 && style != 1 && style != 2))
        style = 0; // BS_SOLID; the pattern styles need a bitmap this record has not
    // A palette index is resolved now, with the palette selected at creation; selecting another
    // one later does not recolour the brush.
    std::uint32_t fill = bad ? 0xFFFFFF : playback.colour(ref);
    if (style == 2) {
        // libemf2svg fills hatched brushes solid: their mean colour over the background
        // (one line in eight, or a cross) is nearer what GDI draws.
        const Dc& dc = playback.dc();
        // Hatches 4 and 5 are the crosses: in an 8 by 8 cell a row and a column share one pixel,
        // so 8 + 8 - 1 = 15 of 64 are covered. The other hatches cover 8 of 64. The background
        // mixed in is the DC's at creation, with white standing in when the mode is not opaque.
        const double cover = hatch == 4 || hatch == 5 ? 15.0 / 64 : 8.0 / 64;
        fill = mix(fill, dc.bk_mode == opaque_mode ? dc.bk_colour : 0xFFFFFF, cover);
        style = 0;
    }
    playback.emit(EmfRecord(EMR_CREATEBRUSHINDIRECT)
                      .u32(WmfPlayback::handle_of(*slot))
                      .u32(style)
                      .u32(fill)
                      .u32(0));
}

// Takes the slot before looking at the bitmap, so a pattern that cannot be parsed or decoded, or
// that exceeds the redraw budget, still yields a brush, in the mid grey set below.
void create_pattern_brush(WmfPlayback& playback, WmfParams& p)
{
    const std::uint16_t usage = p.u16(2);
    const std::string_view bytes = p.rest(4);
    auto slot = playback.new_slot(ObjectKind::brush);
    if (!slot)
        return;
    // libemf2svg does not fill with DIB patterns: the pattern's mean colour is the nearest
    // fill it draws.
    std::uint32_t mean = 0x808080;
    if (auto dib = parse_dib(bytes, usage)) {
        if (auto image = playback.redrawn(*dib)) {
            std::uint64_t sum[3] = {0, 0, 0};
            // Four bytes a pixel, blue first; the fourth is left out of the mean. The count is
            // tested before dividing because an image may have no pixels.
            const std::size_t pixels = image->pixels.size() / 4;
            for (std::size_t i = 0; i < pixels; ++i)
                for (int c = 0; c < 3; ++c)
                    sum[c] += image->pixels[i * 4 + std::size_t(c)];
            if (pixels) {
                const auto b = std::uint32_t(sum[0] / pixels), g = std::uint32_t(sum[1] / pixels),
                           r = std::uint32_t(sum[2] / pixels);
                // Reorders to a COLORREF, red in the lowest byte: means of blue 0x10, green 0x20
                // and red 0x30 give 0x102030.
                mean = r | (g << 8) | (b << 16);
            }
        }
    }
    playback.emit(EmfRecord(EMR_CREATEBRUSHINDIRECT)
                      .u32(WmfPlayback::handle_of(*slot))
                      .u32(0)
                      .u32(mean)
                      .u32(0));
}

void create_font(WmfPlayback& playback, WmfParams& p)
{
    const std::int16_t height = p.i16(0);
    const std::int16_t width = p.i16(2);
    const std::int16_t escapement = p.i16(4);
    const std::int16_t orientation = p.i16(6);
    const std::int16_t weight = p.i16(8);
    const std::string_view flags = p.bytes(10, 8); // italic .. pitch and family
    const bool bad = p.bad();
    std::string_view face = p.rest(18);
    // The name takes at most 32 bytes and ends at the first NUL. Without a NUL, find returns npos,
    // and the min on the next line then keeps the whole name.
    face = face.substr(0, std::min<std::size_t>(face.size(), 32));
    face = face.substr(0, std::min(face.size(), face.find('\0')));
    auto slot = playback.new_slot(ObjectKind::font);
    if (!slot)
        return;
    Font& font = playback.slot_object(*slot).font;
    // `flags` is empty when the record is bad, so both this index and the loop that writes the
    // flags test `bad` first.
    const int charset = bad ? 0 : static_cast<unsigned char>(flags[3]);
    font.height = height;
    font.encoding = encoding_for(charset, face);
    // The face's own name is in the font's code page too (ＭＳ ゴシック in CP932).
    TextEncoding face_encoding = font.encoding;
    // A font whose text is not in a code page has its name read as Windows-1252 instead.
    if (face_encoding.kind != TextKind::codepage)
        face_encoding = codepage(1252, "CP1252");
    const std::u16string face_name = decode_text(face, face_encoding).units;
    EmfRecord r(EMR_EXTCREATEFONTINDIRECTW);
    r.u32(WmfPlayback::handle_of(*slot));
    // length_y drops the sign, but in a LOGFONT a negative height means character height and a
    // positive one cell height, so it is put back: at a vertical scale of 16, -12 becomes -192.
    r.i32(height < 0 ? -playback.length_y(height) : playback.length_y(height));
    r.i32(playback.length_x(width)).i32(escapement).i32(orientation).i32(weight);
    for (int i = 0; i < 8; ++i)
        r.bytes(std::string(1, bad ? '\0' : flags[std::size_t(i)]));
    // LOGFONTW's face, then the full name, style and script of ENUMLOGFONTEXW.
    for (std::size_t i = 0; i < 32; ++i)
        r.u16(i < face_name.size() && i < 31 ? face_name[i] : 0);
    for (std::size_t i = 0; i < 64 + 32 + 32; ++i)
        r.u16(0);
    playback.emit(std::move(r));
}

void create_palette(WmfPlayback& playback, WmfParams& p)
{
    const std::size_t count = p.u16(2);
    auto slot = playback.new_slot(ObjectKind::palette);
    if (!slot)
        return;
    std::vector<std::uint32_t>& entries = playback.slot_object(*slot).palette;
    // The loop also stops at the end of the parameters, so a count larger than the data keeps the
    // entries that are there instead of failing.
    for (std::size_t i = 0; i < count && 4 + i * 4 + 4 <= p.size(); ++i) {
        // Red is the lowest byte after the little-endian read, so dropping the flags leaves a
        // COLORREF: bytes 10 20 30 00 in hex become 0x302010.
        const std::uint32_t e = p.u32(4 + i * 4); // red, green, blue, flags
        entries.push_back(e & 0xFFFFFF);
    }
}

void create_region(WmfPlayback& playback, WmfParams& p)
{
    // Only the bounding box is read, not the region's scan lines. It stays in logical units and is
    // converted when selected, with the mapping in force then.
    const double left = p.i16(14), top = p.i16(16), right = p.i16(18), bottom = p.i16(20);
    const bool bad = p.bad();
    auto slot = playback.new_slot(ObjectKind::region);
    if (!slot)
        return;
    WmfObject& region = playback.slot_object(*slot);
    if (bad)
        region.kind = ObjectKind::other; // a slot that clips nothing
    region.region = {std::int32_t(left), std::int32_t(top), std::int32_t(right),
                     std::int32_t(bottom)};
}

void select_object(WmfPlayback& playback, WmfParams& p)
{
    const int slot = p.u16(0);
    const WmfObject* o = playback.object(slot);
    if (p.bad() || !o)
        return;
    Dc& dc = playback.dc();
    switch (o->kind) {
    case ObjectKind::pen:
        dc.pen = slot;
        break;
    case ObjectKind::brush:
        dc.brush = slot;
        break;
    case ObjectKind::font:
        // A copy, so the DC keeps the font's height and encoding even after the slot is freed or
        // reused.
        dc.font = o->font;
        dc.font_selected = true;
        break;
    case ObjectKind::region: // SelectObject of a region is SelectClipRgn
        // Mode 5 is RGN_COPY, which without region data removes the current clip. The intersection
        // that follows then leaves just this box, not its overlap with the earlier clip. A region
        // has no EMF handle, hence the return before the select below.
        playback.emit(EmfRecord(EMR_EXTSELECTCLIPRGN).u32(0).u32(5));
        playback.emit(EmfRecord(EMR_INTERSECTCLIPRECT)
                          .rect(playback.rect(o->region.left, o->region.top, o->region.right,
                                              o->region.bottom)));
        return;
    default:
        return;
    }
    playback.select(WmfPlayback::handle_of(slot));
}

void select_palette(WmfPlayback& playback, WmfParams& p)
{
    // Nothing is emitted: colours are resolved to RGB through this slot before they are written. A
    // slot holding another kind of object leaves the selected palette as it was.
    if (const int slot = p.u16(0);
        !p.bad() && playback.object(slot) && playback.object(slot)->kind == ObjectKind::palette)
        playback.dc().palette = slot;
}

void delete_object(WmfPlayback& playback, WmfParams& p)
{
    const int slot = p.u16(0);
    const WmfObject* o = playback.object(slot);
    if (p.bad() || !o)
        return;
    // Copied first, because free_slot overwrites the kind in the entry `o` points to.
    const ObjectKind kind = o->kind;
    playback.free_slot(slot);
    Dc& dc = playback.dc();
    if (kind == ObjectKind::pen || kind == ObjectKind::brush || kind == ObjectKind::font) {
        // The DC keeps drawing with a deleted selection's look; make that the default's.
        if (kind == ObjectKind::pen && dc.pen == slot) {
            dc.pen = -1;
            playback.select(default_pen);
        } else if (kind == ObjectKind::brush && dc.brush == slot) {
            dc.brush = -1;
            playback.select(default_brush);
        }
        // Comes after the default pen or brush was selected, so the EMF does not delete one that
        // is still in use. Regions and palettes never got an EMF object, so they skip this.
        playback.emit(EmfRecord(EMR_DELETEOBJECT).u32(WmfPlayback::handle_of(slot)));
    }
    // Otherwise a palette created later in the same slot would count as selected.
    if (dc.palette == slot)
        dc.palette = -1;
}

} // namespace

bool play_object_record(WmfPlayback& playback, const WmfRecord& record)
{
    WmfParams p(record.params);
    switch (record.function) {
    case META_CREATEPENINDIRECT:
        create_pen(playback, p);
        return true;
    case META_CREATEBRUSHINDIRECT:
        create_brush(playback, p);
        return true;
    case META_CREATEFONTINDIRECT:
        create_font(playback, p);
        return true;
    case META_CREATEPALETTE:
        create_palette(playback, p);
        return true;
    case META_DIBCREATEPATTERNBRUSH:
        create_pattern_brush(playback, p);
        return true;
    case META_CREATEPATTERNBRUSH:
        // A device-dependent pattern: drawn as a mid grey, near what most patterns average to.
        if (auto slot = playback.new_slot(ObjectKind::brush))
            playback.emit(EmfRecord(EMR_CREATEBRUSHINDIRECT)
                              .u32(WmfPlayback::handle_of(*slot))
                              .u32(0)
                              .u32(0x808080)
                              .u32(0));
        return true;
    case META_CREATEREGION:
        create_region(playback, p);
        return true;
    case META_SELECTOBJECT:
        select_object(playback, p);
        return true;
    case META_SELECTPALETTE:
        select_palette(playback, p);
        return true;
    case META_DELETEOBJECT:
        delete_object(playback, p);
        return true;
    default:
        return false;
    }
}

} // namespace pixelsieve::decoder
