#pragma once
// The space left on the volume of a folder, at any path length.
// (libstdc++'s space() makes the path absolute first, which on Windows mangles the long form.)

#include <filesystem>
#include <system_error>

namespace pixelsieve::platform {

// What std::filesystem::space gives for the existing folder `folder`; every field -1 with
// `error` set when the system can't tell. Never throws.
std::filesystem::space_info free_space(const std::filesystem::path& folder,
                                       std::error_code& error) noexcept;

} // namespace pixelsieve::platform
