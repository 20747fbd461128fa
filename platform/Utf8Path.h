#pragma once
// Path <-> UTF-8 text. Paths are UTF-8 std::filesystem::path here and wide on Windows;
// every conversion between a path and text goes through these two functions.

#include <filesystem>
#include <string>
#include <string_view>

namespace pixelsieve::platform {

// The path as UTF-8 text; on Windows a lone surrogate in a name becomes U+FFFD. Never throws
// except std::bad_alloc.
std::string to_utf8(const std::filesystem::path& path);

// A path from UTF-8 text; on Windows bytes that are not UTF-8 become U+FFFD (on Linux they
// stay, being a name's own bytes). Never throws except std::bad_alloc.
std::filesystem::path from_utf8(std::string_view text);

// True where the file system compares names without regard to case (Windows).
constexpr bool file_names_ignore_case()
{
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

} // namespace pixelsieve::platform
