#pragma once
// Where the packaged resources (splash.png, app_icon.ico) lie.

#include <filesystem>
#include <string_view>

namespace pixelsieve::platform {

// The folder that holds the running program. Empty when it can't be found. Never throws.
std::filesystem::path program_dir();

// The resource folder for a program in `program_folder`: its "resources" sub-folder (the build
// tree copies it there), else the installed share/pixelsieve/resources, else the program's
// folder itself.
std::filesystem::path resource_dir_for(const std::filesystem::path& program_folder);

// resource_dir_for(program_dir()) / name. Does not test that the file exists.
std::filesystem::path get_resource_path(std::string_view name_utf8);

} // namespace pixelsieve::platform
