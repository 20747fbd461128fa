#pragma once
// libvips for the whole process: started once, with only the loaders we trust left enabled.

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace pixelsieve::engine {

// Starts libvips on first use (later calls return the first outcome). Leaves only the PNG,
// JPEG, GIF, TIFF, WebP and HEIF loaders enabled (SVG goes to the decoder helper) and disables
// vips' operation cache. Returns nothing when vips is ready, else the reason it could not start.
std::optional<std::string> start_vips();

// True when `loader` (a loader class name such as "VipsForeignLoadPngBuffer", as
// vips_foreign_find_load_buffer() gives it) is one of those left enabled by start_vips().
bool is_allowed_loader(std::string_view loader);

// vips keeps one error buffer for the whole process: hold this lock exclusively around any
// vips work whose errors are to be read back with take_vips_errors(). Work that needs no
// reason (a conversion that is done again alone when it fails) may share it.
std::shared_mutex& vips_lock();

// vips' error buffer and the vips warnings logged since the last call, as one line
// ("" when there were none); clears both.
std::string take_vips_errors();

} // namespace pixelsieve::engine
