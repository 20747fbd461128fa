/*
 * Turns the WMF drawing records for lines, boxes, arcs and polygons into EMF records.
 * play_shape_record picks a helper by function code; the helper reads 16-bit parameters, has the
 * playback map them from logical to device units, and emits one EMF record. A helper that finds
 * p.bad() set after its reads emits nothing, so a short record is dropped and the picture goes on.
 * Apart from the EMF, the only state changed here is the DC's current position, which text can
 * later start from.
 */
#include "decoder/WmfShapeRecords.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

namespace {

// MoveTo and LineTo: the current position, and a line to it for LineTo.
void move_or_line(WmfPlayback& playback, WmfParams& p, std::uint32_t type)
{
    if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
        // The position is kept in logical units and mapped only for the emitted record, because
        // text drawn from the current position maps it again itself.
        playback.dc().x = x;
        playback.dc().y = y;
        const PointL at = playback.point(x, y);
        playback.emit(EmfRecord(type).i32(at.x).i32(at.y));
    }
}

// Rectangle and Ellipse: their box.
void box(WmfPlayback& playback, WmfParams& p, std::uint32_t type)
{
    // WMF stores a call's arguments last first, so left, the first argument of Rectangle, has the
    // highest offset.
    const double bottom = p.i16(0), right = p.i16(2), top = p.i16(4), left = p.i16(6);
    if (p.bad())
        return;
    playback.emit(EmfRecord(type).rect(playback.rect(left, top, right, bottom)));
}

void round_rect(WmfPlayback& playback, WmfParams& p)
{
    const double h = p.i16(0), w = p.i16(2), bottom = p.i16(4), right = p.i16(6), top = p.i16(8),
                 left = p.i16(10);
    if (p.bad())
        return;
    EmfRecord r(EMR_ROUNDRECT);
    r.rect(playback.rect(left, top, right, bottom));
    r.i32(playback.length_x(w)).i32(playback.length_y(h));
    playback.emit(std::move(r));
}

// Arc, Pie and Chord: a box and the ends of the arc.
void arc(WmfPlayback& playback, WmfParams& p, std::uint32_t type)
{
    const double y_end = p.i16(0), x_end = p.i16(2), y_start = p.i16(4), x_start = p.i16(6),
                 bottom = p.i16(8), right = p.i16(10), top = p.i16(12), left = p.i16(14);
    if (p.bad())
        return;
    EmfRecord r(type);
    r.rect(playback.rect(left, top, right, bottom));
    PointL start = playback.point(x_start, y_start);
    PointL end = playback.point(x_end, y_end);
    // Arcs run counter-clockwise on the device: a mirrored mapping swaps the ends.
    if ((playback.scale_x() < 0) != (playback.scale_y() < 0))
        std::swap(start, end);
    // With scale_x 2 and scale_y -2 the signs differ and the ends are swapped; with both negative
    // the picture is only turned by half a circle, which keeps the direction, so they stay.
    r.i32(start.x).i32(start.y).i32(end.x).i32(end.y);
    playback.emit(std::move(r));
}

// Reads `count` pairs of 4 bytes from byte `at`. The size check comes before the reserve, so a
// count that the record can't hold marks p bad and allocates nothing: 22 bytes read from offset 2
// hold (22 - 2) / 4 = 5 points. Testing `at` first keeps the unsigned subtraction from wrapping.
std::vector<PointL> points(const WmfPlayback& playback, WmfParams& p, std::size_t at,
                           std::size_t count)
{
    std::vector<PointL> out;
    if (at > p.size() || count > (p.size() - at) / 4) {
        p.mark_bad();
        return out;
    }
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(playback.point(p.i16(at + i * 4), p.i16(at + i * 4 + 2)));
    return out;
}

void poly(WmfPlayback& playback, WmfParams& p, bool polygon)
{
    // A negative count becomes 0 rather than a huge unsigned number; the test for fewer than two
    // points then drops the record.
    const std::size_t count = std::size_t(std::max<std::int16_t>(p.i16(0), 0));
    const std::vector<PointL> pts = points(playback, p, 2, count);
    if (p.bad() || pts.size() < 2)
        return;
    EmfRecord r(polygon ? EMR_POLYGON : EMR_POLYLINE);
    r.rect(bounds_of(pts));
    r.u32(std::uint32_t(pts.size()));
    for (const PointL& pt : pts)
        r.i32(pt.x).i32(pt.y);
    playback.emit(std::move(r));
}

// The point counts of the polygons come first, then the points of all of them in one run. For
// polygons of 3 and 4 points the counts are at bytes 2 and 4, and the 7 points start at 2 + 2 * 2
// = 6.
void poly_polygon(WmfPlayback& playback, WmfParams& p)
{
    const std::size_t polygons = p.u16(0);
    std::vector<std::uint32_t> counts;
    std::size_t total = 0;
    // Stopping once p is bad keeps a large polygon number in a short record from filling `counts`.
    for (std::size_t i = 0; i < polygons && !p.bad(); ++i) {
        const std::uint16_t n = p.u16(2 + i * 2);
        counts.push_back(n);
        total += n;
    }
    const std::vector<PointL> pts = points(playback, p, 2 + polygons * 2, total);
    if (p.bad() || pts.empty())
        return;
    EmfRecord r(EMR_POLYPOLYGON);
    r.rect(bounds_of(pts));
    r.u32(std::uint32_t(counts.size())).u32(std::uint32_t(pts.size()));
    for (std::uint32_t n : counts)
        r.u32(n);
    for (const PointL& pt : pts)
        r.i32(pt.x).i32(pt.y);
    playback.emit(std::move(r));
}

} // namespace

// The result says whether the function code belongs here, not whether something was drawn: a
// malformed record still gives true, so that play() doesn't offer it to the next family.
bool play_shape_record(WmfPlayback& playback, const WmfRecord& record)
{
    WmfParams p(record.params);
    switch (record.function) {
    case META_MOVETO:
        move_or_line(playback, p, EMR_MOVETOEX);
        return true;
    case META_LINETO:
        move_or_line(playback, p, EMR_LINETO);
        return true;
    case META_RECTANGLE:
        box(playback, p, EMR_RECTANGLE);
        return true;
    case META_ELLIPSE:
        box(playback, p, EMR_ELLIPSE);
        return true;
    case META_ROUNDRECT:
        round_rect(playback, p);
        return true;
    case META_ARC:
        arc(playback, p, EMR_ARC);
        return true;
    case META_PIE:
        arc(playback, p, EMR_PIE);
        return true;
    case META_CHORD:
        arc(playback, p, EMR_CHORD);
        return true;
    case META_POLYGON:
    case META_POLYLINE:
        poly(playback, p, record.function == META_POLYGON);
        return true;
    case META_POLYPOLYGON:
        poly_polygon(playback, p);
        return true;
    default:
        return false;
    }
}

} // namespace pixelsieve::decoder
