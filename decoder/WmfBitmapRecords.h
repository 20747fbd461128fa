#pragma once
// The WMF records of bitmaps and pattern fills, played into the EMF.

#include "decoder/WmfPlayback.h"
#include "decoder/WmfRecords.h"

namespace pixelsieve::decoder {

// Plays `record` into `playback` when it is one of these; false when it is of another family.
// A record too short for its function is skipped.
bool play_bitmap_record(WmfPlayback& playback, const WmfRecord& record);

} // namespace pixelsieve::decoder
