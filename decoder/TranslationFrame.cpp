/*
 * Works out the pixel size and coordinate window of a WMF picture from its headers and window
 * records, drawing nothing. The box of a placeable header is taken first; then the records after
 * the METAHEADER are walked, and the first usable window origin and extent replace the box's. The
 * size comes from the box, or from the window extent when there is no box or it gives zero. A
 * string in the result is the reason for refusing the picture.
 */
#include "decoder/TranslationFrame.h"

#include <algorithm>
#include <cmath>

#include "decoder/EmfWriter.h"
#include "decoder/WmfParams.h"
#include "decoder/WmfRecords.h"
#include "engine/helper/MetafileFrame.h"

namespace pixelsieve::decoder {

namespace {

std::string size_words(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

std::variant<TranslationFrame, std::string> translation_frame(std::string_view wmf)
{
    std::size_t at = 0;
    TranslationFrame frame;
    const auto placeable = placeable_header(wmf);
    if (placeable) {
        const double left = placeable->left, top = placeable->top, right = placeable->right,
                     bottom = placeable->bottom;
        const double inch = placeable->units_per_inch;
        frame.window_x = std::min(left, right);
        frame.window_y = std::min(top, bottom);
        frame.window_w = std::abs(right - left);
        frame.window_h = std::abs(bottom - top);
        // Zero units per inch leave the size at 0, so the window extent must give it below. A box
        // 2880 units wide at 1440 per inch is 2880 * 96 / 1440 = 192 pixels.
        if (inch > 0) {
            frame.width = std::llround(frame.window_w * metafile_dpi / inch);
            frame.height = std::llround(frame.window_h * metafile_dpi / inch);
        }
        at = placeable_header_size;
    }
    if (!is_metaheader(wmf, at))
        return std::string("not a WMF picture: no metafile header");
    at += metaheader_size;
    frame.records = at;

    // The window the records set before drawing frames a bare WMF and maps a placeable one.
    bool window_seen = false;
    bool origin_seen = false;
    WmfRecords records(wmf, at);
    while (auto record = records.next()) {
        WmfParams p(record->params);
        // The last valid mode before the extent counts; a later one would not describe the units
        // of that extent.
        if (record->function == META_SETMAPMODE && !window_seen) {
            const int mode = p.u16(0);
            if (!p.bad() && mode >= 1 && mode <= 8)
                frame.map_mode = mode;
        } else if (record->function == META_SETWINDOWORG && !origin_seen) {
            // The record stores y before x, and likewise the extent's height before its width.
            const double y = p.i16(0), x = p.i16(2);
            if (!p.bad()) {
                frame.window_x = x;
                frame.window_y = y;
                origin_seen = true;
            }
        } else if (record->function == META_SETWINDOWEXT && !window_seen) {
            const double h = p.i16(0), w = p.i16(2);
            if (!p.bad() && w != 0 && h != 0) {
                frame.window_w = w;
                frame.window_h = h;
                window_seen = true;
            }
        }
        if (window_seen && origin_seen)
            break;
    }
    if (!placeable || frame.width == 0 || frame.height == 0) {
        if (!window_seen)
            return std::string("the WMF picture gives no size: no placeable header and no "
                               "window extent");
        const double per_inch = units_per_inch(frame.map_mode);
        const double scale = per_inch > 0 ? metafile_dpi / per_inch : 1.0;
        // An extent is negative where its axis runs the other way, so the size takes the
        // magnitude.
        frame.width = std::llround(std::abs(frame.window_w) * scale);
        frame.height = std::llround(std::abs(frame.window_h) * scale);
    }
    // A nonzero extent can still round to nothing: 7 units at 1440 per inch are 0.47 pixels.
    if (frame.width < 1 || frame.height < 1)
        return "the WMF picture is empty: " + size_words(frame.width, frame.height) + " pixels";
    if (!placeable && units_per_inch(frame.map_mode) == 0)
        frame.map_mode = 8; // a bare WMF's window fills the picture
    return frame;
}

} // namespace pixelsieve::decoder
