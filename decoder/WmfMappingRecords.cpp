/*
 * Applies the records that set the map mode, window and viewport to the mapping of the playback's
 * current DC. Nothing is written to the EMF here, so a change shows only in coordinates converted
 * afterwards. A record of this group that is too short is still reported as played but leaves the
 * mapping alone; a function outside the group returns false.
 */
#include "decoder/WmfMappingRecords.h"

#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

namespace {

// Each axis stores its denominator before its numerator, y first. A width of 1000 with x_num 1 and
// x_den 2 becomes 500. Zero numerators are refused along with zero denominators, so an extent is
// never scaled to zero.
void scale_extent(WmfParams& p, double& w, double& h)
{
    const double y_den = p.i16(0), y_num = p.i16(2), x_den = p.i16(4), x_num = p.i16(6);
    if (p.bad() || y_den == 0 || x_den == 0 || y_num == 0 || x_num == 0)
        return;
    w = w * x_num / x_den;
    h = h * y_num / y_den;
}

} // namespace

bool play_mapping_record(WmfPlayback& playback, const WmfRecord& record)
{
    WmfParams p(record.params);
    Mapping& map = playback.dc().map;
    switch (record.function) {
    case META_SETMAPMODE:
        if (const int mode = p.u16(0); !p.bad() && mode >= 1 && mode <= 8)
            map.mode = mode;
        return true;
    case META_SETWINDOWORG:
        // The record stores y before x, and bad() is tested only after both reads so that it
        // covers them.
        if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
            map.window_x = x;
            map.window_y = y;
        }
        return true;
    case META_SETWINDOWEXT:
        if (const double h = p.i16(0), w = p.i16(2); !p.bad() && w != 0 && h != 0) {
            map.window_w = w;
            map.window_h = h;
        }
        return true;
    case META_OFFSETWINDOWORG:
        if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
            map.window_x += x;
            map.window_y += y;
        }
        return true;
    case META_SCALEWINDOWEXT:
        scale_extent(p, map.window_w, map.window_h);
        return true;
    // The viewport is the picture's own, in 96-dpi pixels.
    case META_SETVIEWPORTORG:
        if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
            // `fine` turns pixels into EMF device units, the unit the playback's constructor uses
            // for the viewport extent.
            map.viewport_x = x * fine;
            map.viewport_y = y * fine;
        }
        return true;
    case META_SETVIEWPORTEXT:
        if (const double h = p.i16(0), w = p.i16(2); !p.bad() && w != 0 && h != 0) {
            map.viewport_w = w * fine;
            map.viewport_h = h * fine;
        }
        return true;
    case META_OFFSETVIEWPORTORG:
        if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
            map.viewport_x += x * fine;
            map.viewport_y += y * fine;
        }
        return true;
    case META_SCALEVIEWPORTEXT:
        // No `fine` here: the factors are plain ratios and the extent already contains it.
        scale_extent(p, map.viewport_w, map.viewport_h);
        return true;
    default:
        return false;
    }
}

} // namespace pixelsieve::decoder
