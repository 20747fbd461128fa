/*
 * Runs the whole translation of a WMF into an EMF: it frames the picture, starts the playback,
 * plays the records one after another, and finishes the EMF. The loop ends when the records run
 * out or the playback is full.
 */
#include "decoder/WmfToEmf.h"

#include <new>
#include <variant>

#include "decoder/TranslationFrame.h"
#include "decoder/WmfBitmapRecords.h"
#include "decoder/WmfMappingRecords.h"
#include "decoder/WmfObjectRecords.h"
#include "decoder/WmfPlayback.h"
#include "decoder/WmfRecords.h"
#include "decoder/WmfShapeRecords.h"
#include "decoder/WmfStateRecords.h"
#include "decoder/WmfTextRecords.h"

namespace pixelsieve::decoder {

namespace {

// One record into the EMF, by its family; escapes, regions drawn as such and palettes
// animated are of none: nothing to draw.
void play(WmfPlayback& playback, const WmfRecord& record)
{
    // The || chain stops at the first family that returns true, so a record is played once at
    // most. If all return false it is skipped.
    play_state_record(playback, record) || play_mapping_record(playback, record) ||
        play_object_record(playback, record) || play_shape_record(playback, record) ||
        play_text_record(playback, record) || play_bitmap_record(playback, record);
}

} // namespace

WmfToEmfResult wmf_to_emf(std::string_view wmf)
{
    WmfToEmfResult result;
    try {
        auto framed = translation_frame(wmf);
        if (auto* reason = std::get_if<std::string>(&framed)) {
            result.reason = std::move(*reason);
            return result;
        }
        const TranslationFrame& frame = std::get<TranslationFrame>(framed);
        WmfPlayback playback(frame);
        playback.begin();
        WmfRecords records(wmf, frame.records);
        while (!playback.full()) {
            const auto record = records.next();
            if (!record)
                break;
            play(playback, *record);
        }
        result.cut_off = playback.full();
        result.emf = playback.finish();
    } catch (const std::bad_alloc&) {
        // Leaves no half-made picture: decode_wmf takes an empty EMF as the sign to draw with
        // libwmf instead.
        result.emf.clear();
        result.reason = "out of memory while translating the WMF picture";
    }
    return result;
}

} // namespace pixelsieve::decoder
