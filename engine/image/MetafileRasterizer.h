#pragma once
// EMF, WMF and SVG pictures rasterised in the decoder helper (engine/image/DecoderProcess.h): the
// libraries that draw them (libemf2svg, libwmf, librsvg) can crash, abort or hang on a
// damaged file, and then only that picture is lost.

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/image/DecodeResult.h"
#include "engine/image/DecoderProcess.h"

namespace pixelsieve::engine {

// The long side of a rasterised metafile, in pixels; larger pictures are scaled down to it.
inline constexpr int max_metafile_side = 4096;
// How long the helper may take over one picture before it is killed. A sanitizer build draws
// several times slower (and keeps no memory limit either): it gets five times as long.
#if defined(PIXELSIEVE_SANITIZER_RUNTIME)
inline constexpr std::chrono::milliseconds metafile_time_limit{50000};
#else
inline constexpr std::chrono::milliseconds metafile_time_limit{10000};
#endif

// Rasterises `bytes` when their content is an EMF, WMF or SVG picture; anything else comes
// back unrecognised. EMF and WMF are drawn at the picture's own size at 96 dpi with the long
// side capped at max_metafile_side; WMF is translated to EMF in the helper and drawn as EMF,
// and where the translation finds no size, by libwmf's gd device (white background), falling
// back to its svg device (transparent background, like EMF) when gd fails or draws one colour
// only. SVG (gzip-compressed too) is drawn at its own size in CSS pixels, scaled down to fit
// max_image_pixels. Any size a picture claims is drawn scaled down, keeping its aspect ratio;
// only an empty one is refused. The picture comes back as a vips image over a PNG in memory.
// A crash, abort or hang of the helper, or no helper at all, is a failure reason naming the
// library. Call inside run_vips_alone() (for the vips image made of the answer).
DecodeResult rasterize_metafile(const std::string& bytes);

// rasterize_metafile in two steps, so that the drawing, which can take seconds, holds no vips
// work up. True when `head` (a file's first 64 KiB will do) begins like an EMF, WMF or SVG
// picture.
bool looks_like_metafile(const std::string& head);

// A picture as the helper drew it, not yet a vips image: a PNG in memory or in a file, which
// goes with the drawing.
class MetafileDrawing {
  public:
    MetafileDrawing() = default;
    ~MetafileDrawing();
    MetafileDrawing(MetafileDrawing&& other) noexcept;
    MetafileDrawing& operator=(MetafileDrawing&& other) noexcept;
    MetafileDrawing(const MetafileDrawing&) = delete;
    MetafileDrawing& operator=(const MetafileDrawing&) = delete;

    bool recognised = false; // an EMF, WMF or SVG picture
    DecoderOutcome drawn;
    std::filesystem::path picture_file; // the PNG when drawn into a file; removed with this

  private:
    void remove_file();
};

// Draws the file at `path`, whose first bytes are `head`, in the helper as rasterize_metafile
// does, the file handed over and the picture taken back in pieces: the PNG goes to a hidden
// temporary file in `folder` (".pixelsieve-<number>.drawn"), removed with the drawing. Neither
// is ever whole in this process. Uses no vips and needs no lock: several pictures draw at once.
MetafileDrawing draw_metafile(const std::filesystem::path& path, const std::string& head,
                              const std::filesystem::path& folder);

// The same for bytes in memory, the PNG kept in memory.
MetafileDrawing draw_metafile(const std::string& bytes);

// The drawing as a vips image, read from its PNG as it is pulled (from a file: never whole in
// memory). The drawing must outlive the image. Call inside run_vips_alone().
DecodeResult metafile_image(const MetafileDrawing& drawing);

} // namespace pixelsieve::engine
