/*
 * Holds the state that WMF records act on and turns it into EMF output. The constructor maps the
 * frame's window onto the picture and begin writes the default objects; after that, records change
 * the DC and use it to convert coordinates, resolve colours and emit. Object slots and EMF handles
 * differ by a fixed offset, so a reused slot also reuses its handle.
 */
#include "decoder/WmfPlayback.h"

#include <algorithm>
#include <cmath>

#include "decoder/WmfToEmf.h"
#include "engine/helper/MetafileFrame.h"

namespace pixelsieve::decoder {

namespace {

// A WMF's header counts its objects in 16 bits, and so does the EMF header its handles.
constexpr std::size_t max_slots = 0xFFFF - first_slot_handle;

} // namespace

WmfPlayback::WmfPlayback(const TranslationFrame& frame) : frame_(frame)
{
    dc_.map.mode = frame.map_mode;
    dc_.map.window_x = frame.window_x;
    dc_.map.window_y = frame.window_y;
    dc_.map.window_w = frame.window_w;
    dc_.map.window_h = frame.window_h;
    dc_.map.viewport_w = double(frame.width) * fine;
    dc_.map.viewport_h = double(frame.height) * fine;
    dc_.font.encoding = encoding_for(0, {});
    out_.use_handle(first_slot_handle);
}

void WmfPlayback::begin()
{
    // Both defaults must exist before reselect_pen, reselect_brush or the deletion of a selected
    // object falls back to their handles.
    emit(EmfRecord(EMR_CREATEPEN).u32(default_pen).u32(ps_geometric).i32(fine).i32(0).u32(0));
    emit(EmfRecord(EMR_CREATEBRUSHINDIRECT).u32(default_brush).u32(0).u32(0xFFFFFF).u32(0));
    select(default_pen);
    select(default_brush);
    emit(EmfRecord(EMR_SETBKMODE).u32(std::uint32_t(dc_.bk_mode)));
}

double WmfPlayback::scale_x() const
{
    const Mapping& m = dc_.map;
    // A mode with fixed units takes its scale from here, and the window and viewport extents then
    // count for nothing.
    if (const double per_inch = units_per_inch(m.mode))
        return metafile_dpi * fine / per_inch;
    double sx = m.window_w != 0 ? m.viewport_w / m.window_w : fine;
    if (m.mode == 7) { // MM_ISOTROPIC: the smaller scale on both axes
        const double sy = m.window_h != 0 ? m.viewport_h / m.window_h : fine;
        // Takes the smaller size but keeps this axis's own sign, so a mirrored axis stays
        // mirrored: scales of -4 and 2 give -2 here and 2 in scale_y.
        sx = std::copysign(std::min(std::abs(sx), std::abs(sy)), sx);
    }
    return sx;
}

double WmfPlayback::scale_y() const
{
    const Mapping& m = dc_.map;
    if (const double per_inch = units_per_inch(m.mode))
        return -metafile_dpi * fine / per_inch; // y grows upwards
    double sy = m.window_h != 0 ? m.viewport_h / m.window_h : fine;
    if (m.mode == 7) {
        const double sx = m.window_w != 0 ? m.viewport_w / m.window_w : fine;
        sy = std::copysign(std::min(std::abs(sx), std::abs(sy)), sy);
    }
    return sy;
}

double WmfPlayback::device_x(double x) const
{
    // With window_x 100, a scale of 2 and viewport_x 10, x = 150 lands at 50 * 2 + 10 = 110.
    return (x - dc_.map.window_x) * scale_x() + dc_.map.viewport_x;
}

double WmfPlayback::device_y(double y) const
{
    return (y - dc_.map.window_y) * scale_y() + dc_.map.viewport_y;
}

PointL WmfPlayback::point(double x, double y) const
{
    return {clamp_device(device_x(x)), clamp_device(device_y(y))};
}

RectL WmfPlayback::rect(double left, double top, double right, double bottom) const
{
    const PointL a = point(left, top);
    const PointL b = point(right, bottom);
    // A negative scale, as scale_y returns for the fixed-unit modes, swaps the corners, so they
    // are put in order here.
    return normalised({a.x, a.y, b.x, b.y});
}

std::int32_t WmfPlayback::length_x(double value) const
{
    // A length ignores the origins and the direction of the axis.
    return clamp_device(std::abs(value * scale_x()));
}

std::int32_t WmfPlayback::length_y(double value) const
{
    return clamp_device(std::abs(value * scale_y()));
}

std::optional<int> WmfPlayback::new_slot(ObjectKind kind)
{
    // WMF objects take the lowest free slot.
    std::size_t slot = objects_.size();
    if (!free_slots_.empty()) {
        // The set is ordered, so its first element is the lowest: with slots 1 and 3 free, 1 is
        // taken. Freed slots are used even when the table has reached its limit.
        slot = *free_slots_.begin();
        free_slots_.erase(free_slots_.begin());
    } else if (slot >= max_slots) {
        return std::nullopt;
    }
    // Growing the table can move it, so pointers and references into it must not be kept across
    // this call.
    if (slot == objects_.size())
        objects_.emplace_back();
    // Clears the font, palette or region left by the slot's previous object.
    objects_[slot] = WmfObject{};
    objects_[slot].kind = kind;
    out_.use_handle(first_slot_handle + slot);
    return int(slot);
}

const WmfObject* WmfPlayback::object(int slot) const
{
    if (slot < 0 || std::size_t(slot) >= objects_.size() ||
        objects_[std::size_t(slot)].kind == ObjectKind::free)
        return nullptr;
    return &objects_[std::size_t(slot)];
}

void WmfPlayback::free_slot(int slot)
{
    objects_[std::size_t(slot)].kind = ObjectKind::free;
    free_slots_.insert(std::size_t(slot));
}

std::uint32_t WmfPlayback::colour(std::uint32_t ref) const
{
    const std::uint32_t flags = ref >> 24;
    // The low 16 bits are then an index: 0x01000005 means entry 5. Without a selected palette, or
    // past its end, the colour is black.
    if (flags == 1) { // PALETTEINDEX
        const WmfObject* pal = object(dc_.palette);
        const std::uint32_t index = ref & 0xFFFF;
        if (pal && pal->kind == ObjectKind::palette && index < pal->palette.size())
            return pal->palette[index];
        return 0;
    }
    return ref & 0xFFFFFF;
}

std::vector<std::uint32_t> WmfPlayback::palette_entries() const
{
    const WmfObject* pal = object(dc_.palette);
    return pal && pal->kind == ObjectKind::palette ? pal->palette : std::vector<std::uint32_t>{};
}

void WmfPlayback::reselect_pen()
{
    // A saved DC can name a slot that has since been freed or reused for another kind of object,
    // so the kind is checked before its handle is selected.
    const WmfObject* pen = object(dc_.pen);
    select(pen && pen->kind == ObjectKind::pen ? handle_of(dc_.pen) : default_pen);
}

void WmfPlayback::reselect_brush()
{
    const WmfObject* brush = object(dc_.brush);
    select(brush && brush->kind == ObjectKind::brush ? handle_of(dc_.brush) : default_brush);
}

void WmfPlayback::fill(const RectL& area, std::optional<std::uint32_t> colour)
{
    // The scratch handles are used again for each fill, so the old object is deleted before a new
    // one is created under the same handle.
    emit(EmfRecord(EMR_DELETEOBJECT).u32(scratch_pen));
    emit(EmfRecord(EMR_CREATEPEN).u32(scratch_pen).u32(5).i32(0).i32(0).u32(0)); // PS_NULL
    select(scratch_pen);
    if (colour) {
        emit(EmfRecord(EMR_DELETEOBJECT).u32(scratch_brush));
        emit(EmfRecord(EMR_CREATEBRUSHINDIRECT).u32(scratch_brush).u32(0).u32(*colour).u32(0));
        select(scratch_brush);
    }
    emit(EmfRecord(EMR_RECTANGLE).rect(area));
    // Besides restoring the DC's look, this leaves the scratch objects unselected, ready to be
    // deleted by the next fill. Without a colour the brush was never changed.
    reselect_pen();
    if (colour)
        reselect_brush();
}

std::optional<Bgra> WmfPlayback::redrawn(const Dib& dib)
{
    const std::uint64_t pixels =
        std::uint64_t(dib.width) * std::uint64_t(std::abs(std::int64_t(dib.height)));
    // The running total grows only by amounts that passed this test, so it never exceeds the limit
    // and the subtraction cannot wrap.
    if (pixels > max_redrawn_pixels - redrawn_pixels_)
        return std::nullopt;
    auto image = decode_dib(dib, palette_entries());
    // Only a picture that decoded is charged to the budget.
    if (image)
        redrawn_pixels_ += pixels;
    return image;
}

} // namespace pixelsieve::decoder
