#pragma once
// libvips for the whole process: started once, with only the loaders we trust left enabled.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::engine {

// Starts libvips on first use (later calls return the first outcome). Leaves only the PNG,
// JPEG, GIF, TIFF, WebP and HEIF loaders enabled (SVG goes to the decoder helper) and disables
// vips' operation cache. Returns nothing when vips is ready, else the reason it could not start.
std::optional<std::string> start_vips();

// True when `loader` (a loader class name such as "VipsForeignLoadPngSource", as
// vips_foreign_find_load_source() gives it) is one of those left enabled by start_vips().
bool is_allowed_loader(std::string_view loader);

// How vips work shares the process, the one place where that is decided:
// - vips keeps one error buffer for the whole process, so a failure's reason is its own only
//   when no other vips work ran meanwhile;
// - the decoders beside vips (Qt's image reader, MuPDF's JPEG 2000 decoder, the pixels that
//   the decoder helper sends back) are not known to be safe beside other vips work;
// - vips' own thread pool per picture only contends when several conversions run at once,
//   and its size is one number for the whole process. It takes no tasks from outside, so it
//   can't run on the run's TaskPool: its size is kept to the conversion's share of the run's
//   budget instead, the share its PNG's bands get on that pool.
// So work that only vips' own loaders read may first run beside other such work, on one vips
// thread each while others run; when it fails it is done again alone, which gives its own
// reason. Everything else runs alone: nothing else in vips meanwhile, vips' pool at the
// caller's thread budget, the error buffer emptied first.

// Runs `attempt` (a failure reason, or nothing) by those rules: first beside others, as
// attempt(false), which fails at once for work that must run alone; when that failed, alone,
// as attempt(true). vips' pool gets `threads` (the caller's share of the run's budget, at
// least 1) while no other work shares it, else 1. Returns the last outcome. A failed attempt
// must leave nothing behind that the next would not redo in the same way.
std::optional<std::string>
run_vips_work(const std::function<std::optional<std::string>(bool alone)>& attempt, int threads);

// Runs `work` alone, as above, with vips' pool at `threads` (at least 1); take_vips_errors()
// then tells its failures only.
void run_vips_alone(const std::function<void()>& work, int threads = 1);

// vips' error buffer and the vips warnings logged since the last call, as one line
// ("" when there were none); clears both.
std::string take_vips_errors();

} // namespace pixelsieve::engine
