/*
 * Finds the running executable's folder, picks the resource folder from it and joins a name to
 * that. Nothing is cached, so each lookup asks the system again.
 */
#include "platform/ResourcePath.h"

#include <system_error>

#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace pixelsieve::platform {

std::filesystem::path program_dir()
{
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    // GetModuleFileNameW cuts a path that doesn't fit and returns the buffer's full size. Only a
    // smaller result is complete; otherwise the buffer doubles, from 260 to 520 and so on.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
#endif
}

std::filesystem::path resource_dir_for(const std::filesystem::path& program_folder)
{
    // Passing an error code keeps is_directory from throwing; a folder that can't be examined
    // counts as absent.
    std::error_code error;
    const auto beside = program_folder / "resources";
    if (std::filesystem::is_directory(beside, error))
        return beside;
    // A program in /usr/bin gets /usr/share/pixelsieve/resources.
    const auto installed = program_folder.parent_path() / "share" / "pixelsieve" / "resources";
    if (std::filesystem::is_directory(installed, error))
        return installed;
    return program_folder;
}

std::filesystem::path get_resource_path(std::string_view name_utf8)
{
    return resource_dir_for(program_dir()) / from_utf8(name_utf8);
}

} // namespace pixelsieve::platform
