#pragma once
// The per-user application-data folder, where the settings folder lives.

#include <filesystem>
#include <optional>

namespace pixelsieve::platform {

// Windows: %APPDATA%. Elsewhere: $APPDATA when set and not empty, else $XDG_CONFIG_HOME,
// else ~/.config. Nothing when none of these is available. Never throws.
std::optional<std::filesystem::path> app_data_dir();

} // namespace pixelsieve::platform
