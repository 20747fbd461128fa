#pragma once
// The settings file "settings.json": where it lies, its exact layout, and reading it into the
// live settings. GUI-free; the main window calls these on the UI thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/LiveSetting.h"

namespace pixelsieve::settings {

inline constexpr const char* settings_folder_name = "Pixelsieve";
inline constexpr const char* settings_file_name = "settings.json";

// <application-data folder>/Pixelsieve/settings.json, making the folder when it is missing;
// the bare relative "settings.json" when there is no application-data folder or the folder
// can't be made. Never fails, reports nothing.
std::filesystem::path get_settings_path();

// A boolean word as the settings file may hold it: true/yes/on/1 or false/no/off/0 in any
// letter case, or a beginning of one that fits that word only ("y", "of"). Nothing otherwise.
std::optional<bool> parse_boolean_word(std::string_view word);

struct LoadResult {
    // The "window_geometry" text; nothing when missing or not a text, or the file failed.
    std::optional<std::string> initial_geometry;
    // Why the load stopped early; nothing when it went through.
    std::optional<std::string> failure;
};

// Reads settings-file content into the live settings: the geometry, then every entry of
// `app_settings` in order, then the theme ("dark" when missing). On the first failure it stops:
// what was written stays written, the rest keeps its value. Never throws.
LoadResult apply_settings_text(std::string_view bytes, const SettingsMap& app_settings,
                               LiveSetting& theme_var);

// Reads the file at `path` and applies it as apply_settings_text does; a file that can't be
// read is a failure. Never throws.
LoadResult load_settings_file(const std::filesystem::path& path, const SettingsMap& app_settings,
                              LiveSetting& theme_var);

struct TextResult {
    std::string text;
    std::optional<std::string> failure; // set when a text is not valid UTF-8
};

// The file content in its written layout: the geometry, the theme and app_settings in order,
// four-space indent, UTF-8 unescaped, the platform's line breaks, no line break after the
// closing brace.
TextResult settings_file_text(std::string_view window_geometry, const LiveSetting& theme_var,
                              const SettingsMap& app_settings);

// Replaces the file at `path` with `bytes` through a QSaveFile (a temporary file in the same
// folder, renamed over it), so the file holds the old or the new content in full whatever
// happens and nothing else is left behind. Returns the failure's description, or nothing on
// success. Never throws.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes);

// settings_file_text written to `path` with write_file_atomically. Returns the failure's
// description, or nothing on success. Never throws.
std::optional<std::string> save_settings_file(const std::filesystem::path& path,
                                              std::string_view window_geometry,
                                              const LiveSetting& theme_var,
                                              const SettingsMap& app_settings);

} // namespace pixelsieve::settings
