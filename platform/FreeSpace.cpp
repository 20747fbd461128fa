/*
 * Reports the capacity, free and available bytes of the volume that holds a folder, through the
 * long path form on Windows and std::filesystem on Linux.
 */
#include "platform/FreeSpace.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/FolderListing.h"
#include "platform/LongPath.h"
#endif

namespace pixelsieve::platform {

namespace fs = std::filesystem;

fs::space_info free_space(const fs::path& folder, std::error_code& error) noexcept
{
#ifdef _WIN32
    constexpr auto unknown = static_cast<std::uintmax_t>(-1);
    try {
        std::wstring text = long_path(folder).native();
        if (text.empty() || text.back() != L'\\')
            text += L'\\'; // a share's root takes it, every folder does
        ULARGE_INTEGER available{}, capacity{}, free{};
        if (!GetDiskFreeSpaceExW(text.c_str(), &available, &capacity, &free)) {
            error = last_system_error();
            return {unknown, unknown, unknown};
        }
        error.clear();
        // The system call and space_info order the three numbers differently. Available can be
        // below free, since it respects the user's quota.
        return {capacity.QuadPart, free.QuadPart, available.QuadPart};
    } catch (...) {
        // Building the path allocates, and an exception leaving a noexcept function would end the
        // program.
        error = std::make_error_code(std::errc::not_enough_memory);
        return {unknown, unknown, unknown};
    }
#else
    return fs::space(folder, error);
#endif
}

} // namespace pixelsieve::platform
