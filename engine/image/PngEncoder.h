#pragma once
// A PNG writer for 8-bit RGBA vips images that deflates bands of rows side by side with
// libdeflate: libpng with zlib spends ten times as long as the JPEG encoder on photos.

#include <filesystem>
#include <optional>
#include <string>

#include <vips/vips.h>

namespace pixelsieve::engine {

class PngEncoder {
  public:
    // Up to `threads` bands are filtered and deflated at once (1 or less: all on the thread
    // that vips delivers the rows on), as tasks of the pool that is TaskPool::current() where
    // write() is called (the run's), else of a pool of `threads` threads for each picture.
    explicit PngEncoder(int threads);

    // Writes `rgba` (8-bit, 4 bands) to `file` as an 8-bit RGBA PNG without metadata, pulling
    // its rows from vips in strips, so the picture is never whole in memory. Returns nothing
    // on success, else the reason; a partial file may remain for the caller to delete.
    std::optional<std::string> write(VipsImage* rgba, const std::filesystem::path& file) const;

  private:
    int threads_;
};

} // namespace pixelsieve::engine
