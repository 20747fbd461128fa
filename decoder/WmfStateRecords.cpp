/*
 * Plays the WMF records that change drawing state: saved DCs, colours, modes, text alignment and
 * clipping. play_state_record updates the playback's Dc where later text needs the value, and
 * emits an EMF record where the EMF's player must know it; some records need both. The stack of
 * saved Dcs and the SAVEDC and RESTOREDC records emitted have to stay in step, or later records
 * would be drawn with another state than the one tracked here.
 */
#include "decoder/WmfStateRecords.h"

#include "decoder/WmfParams.h"
#include "decoder/WmfToEmf.h"

namespace pixelsieve::decoder {

namespace {

// Past the limit neither the push nor the record happens, so the stack and the EMF keep the same
// depth.
void save_dc(WmfPlayback& playback)
{
    if (playback.saved().size() < max_saved_states) {
        playback.saved().push_back(playback.dc());
        playback.emit(EmfRecord(EMR_SAVEDC));
    }
}

// A negative n counts back from the newest state, a positive one names a level from the oldest.
// With 3 states saved, -1 gives 1 pop, 3 gives 3 - 3 + 1 = 1, and 1 gives 3. An n of 0 gives 4,
// more than the depth, and is ignored like other levels that don't exist.
void restore_dc(WmfPlayback& playback, WmfParams& p)
{
    std::vector<Dc>& saved = playback.saved();
    const int n = p.i16(0);
    const int depth = int(saved.size());
    const int pops = n < 0 ? -n : depth - n + 1;
    if (p.bad() || pops < 1 || pops > depth)
        return;
    // Drops the states above the wanted one, which is then copied into the DC before it is popped
    // too.
    for (int i = 1; i < pops; ++i)
        saved.pop_back();
    playback.dc() = saved.back();
    saved.pop_back();
    // Always written in the relative form, whichever form the WMF used.
    playback.emit(EmfRecord(EMR_RESTOREDC).i32(-pops));
}

void pass_mode(WmfPlayback& playback, WmfParams& p, std::uint32_t type)
{
    if (const std::uint16_t mode = p.u16(0); !p.bad())
        playback.emit(EmfRecord(type).u32(mode));
}

void select_clip_region(WmfPlayback& playback, WmfParams& p)
{
    const int slot = p.u16(0);
    // A bad record has to leave before the reset below, or it would remove the current clip.
    if (p.bad())
        return;
    // Writers select region 0 to mean no clip at all.
    playback.emit(EmfRecord(EMR_EXTSELECTCLIPRGN).u32(0).u32(5)); // RGN_COPY
    // The reset above comes first because intersecting can only narrow a clip. A slot without a
    // region leaves the picture unclipped.
    if (const WmfObject* region = playback.object(slot);
        region && region->kind == ObjectKind::region)
        playback.emit(EmfRecord(EMR_INTERSECTCLIPRECT)
                          .rect(playback.rect(region->region.left, region->region.top,
                                              region->region.right, region->region.bottom)));
}

void intersect_clip_rect(WmfPlayback& playback, WmfParams& p)
{
    const double bottom = p.i16(0), right = p.i16(2), top = p.i16(4), left = p.i16(6);
    if (p.bad())
        return;
    playback.emit(EmfRecord(EMR_INTERSECTCLIPRECT).rect(playback.rect(left, top, right, bottom)));
}

} // namespace

bool play_state_record(WmfPlayback& playback, const WmfRecord& record)
{
    WmfParams p(record.params);
    Dc& dc = playback.dc();
    switch (record.function) {
    case META_SAVEDC:
        save_dc(playback);
        return true;
    case META_RESTOREDC:
        restore_dc(playback, p);
        return true;
    case META_SETTEXTCOLOR:
        if (const std::uint32_t c = p.u32(0); !p.bad()) {
            dc.text_colour = playback.colour(c);
            playback.emit(EmfRecord(EMR_SETTEXTCOLOR).u32(dc.text_colour));
        }
        return true;
    case META_SETBKCOLOR:
        if (const std::uint32_t c = p.u32(0); !p.bad()) {
            dc.bk_colour = playback.colour(c);
            playback.emit(EmfRecord(EMR_SETBKCOLOR).u32(dc.bk_colour));
        }
        return true;
    case META_SETBKMODE:
        // Modes other than 1 and 2 are ignored, leaving the DC and the EMF as they were.
        if (const int mode = p.u16(0); !p.bad() && (mode == 1 || mode == 2)) {
            dc.bk_mode = mode;
            playback.emit(EmfRecord(EMR_SETBKMODE).u32(std::uint32_t(mode)));
        }
        return true;
    case META_SETTEXTALIGN:
        // Kept in the DC only: text_out works out the alignment itself and emits one fixed
        // setting.
        if (const std::uint16_t align = p.u16(0); !p.bad())
            dc.text_align = align;
        return true;
    case META_SETPOLYFILLMODE:
        pass_mode(playback, p, EMR_SETPOLYFILLMODE);
        return true;
    case META_SETROP2:
        pass_mode(playback, p, EMR_SETROP2);
        return true;
    case META_SETSTRETCHBLTMODE:
        pass_mode(playback, p, EMR_SETSTRETCHBLTMODE);
        return true;
    case META_SELECTCLIPREGION:
        select_clip_region(playback, p);
        return true;
    case META_INTERSECTCLIPRECT:
        intersect_clip_rect(playback, p);
        return true;
    case META_EXCLUDECLIPRECT:
        // libemf2svg 1.1.0 clips to the excluded rectangle instead of cutting it out: drawing
        // too much is nearer the picture than drawing only what was to be left out.
        return true;
    default:
        return false;
    }
}

} // namespace pixelsieve::decoder
