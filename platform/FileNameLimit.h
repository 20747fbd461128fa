#pragma once
// How long one component of a path may be on this platform's file systems.

#include <cstddef>
#include <string>
#include <string_view>

namespace pixelsieve::platform {

// True when `utf8_name` fits in one path component: 255 bytes on Linux, 255 UTF-16 units on
// Windows. Never throws.
bool name_fits(std::string_view utf8_name);

// The longest start of `utf8_name` that fits in `room` (bytes on Linux, UTF-16 units on
// Windows), cut on a character boundary. Never throws.
std::string cut_to_fit(std::string_view utf8_name, std::size_t room);

// What one path component may hold, in the units of cut_to_fit.
inline constexpr std::size_t name_limit = 255;

// `utf8_name`'s length in those units.
std::size_t name_length(std::string_view utf8_name);

} // namespace pixelsieve::platform
