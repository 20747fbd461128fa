#pragma once
// WMF pictures turned into EMF pictures record by record, as Windows plays a WMF into an
// enhanced metafile, so that they draw through the EMF path. Runs in the decoder helper, inside
// its time and memory limits: a few bytes of WMF can ask for a great deal of work.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pixelsieve::decoder {

// SaveDC copies the DC into a GDI object of its own, and a Windows process holds at most
// 10,000 of them (the default quota): a SaveDC beyond that depth saves nothing, as there.
inline constexpr std::size_t max_saved_states = 10'000;
// The EMF is cut off at this size: 8 MiB of text records take libemf2svg and librsvg about
// 1.5 s and 300 MiB, near the helper's limits on a slow machine; real WMFs give far less
// (the largest of the corpus 0.2 MB).
inline constexpr std::size_t max_emf_size = std::size_t(8) << 20;
// DIBs decoded to be redrawn (a raster operation baked into alpha, a mirror, a crop): at most
// this many pixels over the whole picture; the ones after it are drawn as they are, or not at
// all where only a redraw can draw them.
inline constexpr std::uint64_t max_redrawn_pixels = 32u << 20;

// An EMF picture, or why a WMF picture gave none.
struct WmfToEmfResult {
    // The EMF picture; empty on failure.
    std::string emf;
    // Why there is no picture; empty on success.
    std::string reason;
    // The picture was cut off at max_emf_size.
    bool cut_off = false;
};

// Translates the WMF picture in `wmf` (placeable or bare header) into an EMF picture whose size is
// the WMF's own at 96 dpi (placeable bounding box, else window extent); a reason instead when it is
// no WMF or its size is empty. Unknown records are skipped; a record that runs past the file, or
// one that would take the EMF past max_emf_size, ends the picture there. Never throws.
WmfToEmfResult wmf_to_emf(std::string_view wmf);

} // namespace pixelsieve::decoder
