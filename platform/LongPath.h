#pragma once
// The long form of a path on Windows ("\\?\C:\...", "\\?\UNC\server\share\..."), which the
// system takes at any length, and the plain form users see. On Linux both are the path itself.

#include <filesystem>
#include <string>

namespace pixelsieve::platform {

// `path` as file operations should get it: on Windows absolute, with backslashes only, without
// "." and "..", in the long form; a path already in that form, and the empty path, stay as
// they are. On Linux `path` itself. Never throws except std::bad_alloc.
std::filesystem::path long_path(const std::filesystem::path& path);

// `path` without the long form's prefix, as log lines and messages show it; any other path
// stays as it is. Never throws except std::bad_alloc.
std::filesystem::path shown_path(const std::filesystem::path& path);

// `text` with every path in it in the long form shown plain, for messages that a library
// wrote about a path it was given. On Linux `text` itself. Never throws except
// std::bad_alloc.
std::string shown_text(std::string text);

} // namespace pixelsieve::platform
