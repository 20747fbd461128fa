#pragma once
// Removing a folder with everything in it, at any path length, in bounded work.
// (libstdc++'s remove_all on Windows reads folders through the C runtime, which past 260
// characters lists another folder, often the working one, and then retries an entry it
// can't find for ever.)

#include <filesystem>
#include <system_error>

namespace pixelsieve::platform {

// Removes `path` and, when it is a folder, everything in it; links (on Windows also
// junctions) are removed themselves, never followed. Nothing there, or an entry vanishing
// meanwhile, is no failure. Each folder is listed once and each listed entry tried once, so
// the work is bounded by what the listings hold: the first entry that can't be removed stops
// it, false with `error` set. Never throws except std::bad_alloc.
bool remove_tree(const std::filesystem::path& path, std::error_code& error);

} // namespace pixelsieve::platform
