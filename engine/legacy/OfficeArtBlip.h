#pragma once
// The pictures of OfficeArt drawings: BLIP records, the store entries (FBSE) that hold or point
// at them, and the store itself inside a drawing group container.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::engine::legacy {

// One picture as a file: its bytes and the extension it is written with (no dot).
struct BlipPicture {
    std::string extension;
    std::string bytes;
};

// What walking records gives: done, or the reason the data is damaged.
struct BlipWalk {
    std::optional<std::string> damage;
    bool ok() const { return !damage; }
};

// Receives each picture in store order; returns a failure reason to stop the walk.
using BlipSink = std::function<std::optional<std::string>(BlipPicture&&)>;

// Metafiles inflate to no more than this, whatever their header claims.
inline constexpr std::uint64_t max_inflated_blip = std::uint64_t{512} << 20;

// The picture of the BLIP record that starts `record` (the record may be followed by more
// bytes). Returns nothing for a record of another type; sets `damage` when its sizes pass its
// bytes or its compressed data does not inflate. A DIB gains a BMP file header, a PICT its
// 512-byte file header. Never throws except std::bad_alloc.
std::optional<BlipPicture> decode_blip(std::string_view record, std::string& damage);

// Each BLIP record of `stream` in turn, as a ppt's "Pictures" stream holds them.
BlipWalk walk_blip_stream(std::string_view stream, const BlipSink& sink);

// Each picture of the BLIP store inside the drawing group container at the start of
// `drawing_group`, in store order. Entries that hold no BLIP of their own find it at their
// offset in `delay` (may be empty: none); empty entries are passed over.
BlipWalk walk_blip_store(std::string_view drawing_group, std::string_view delay,
                         const BlipSink& sink);

// The pictures of the store entries (FBSE records) that follow one another in `entries`, as an
// inline picture of a Word document holds them.
BlipWalk walk_store_entries(std::string_view entries, std::string_view delay, const BlipSink& sink);

} // namespace pixelsieve::engine::legacy
