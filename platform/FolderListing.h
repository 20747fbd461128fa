#pragma once
// What a folder holds and what an entry is, at any path length and without following links.
// (On Windows the C runtime's folder reading takes no path past 260 characters, and its
// lstat does not see links or junctions.)

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace pixelsieve::platform {

// One entry of a folder. `type` is the entry's own: a link (on Windows also a junction) is
// `symlink`, whatever it points to.
struct ListedEntry {
    std::filesystem::path name;
    std::filesystem::file_type type;
};

// The entries of `folder` in the system's order, without "." and ".."; nothing with `error`
// set when it can't be listed in full. Never throws except std::bad_alloc.
std::optional<std::vector<ListedEntry>> list_entries(const std::filesystem::path& folder,
                                                     std::error_code& error);

// The own type of the entry at `path`, as list_entries gives it; `not_found` without an
// error when nothing is there, `none` with `error` set when the system can't tell. Never
// throws except std::bad_alloc.
std::filesystem::file_type entry_type(const std::filesystem::path& path, std::error_code& error);

// True when `folder` lists no entries; false with `error` set when it can't be listed.
// Never throws except std::bad_alloc.
bool folder_is_empty(const std::filesystem::path& folder, std::error_code& error);

// The error the system reported last, as a portable code where one fits (so that its text is
// the same on every system). Never throws.
std::error_code last_system_error();

} // namespace pixelsieve::platform
