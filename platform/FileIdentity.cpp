/*
 * Opens files for reading and takes snapshots of a file's device, id, size and modification time
 * that can be compared later. On Linux both identity_of overloads end in identity_from, so a
 * stream and a path to the same unchanged file give equal values. On Windows the path overload
 * opens the file and hands the stream to the other overload, which gives the same agreement.
 */
#include "platform/FileIdentity.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/LongPath.h"

namespace pixelsieve::platform {

#ifndef _WIN32
namespace {

FileIdentity identity_from(const struct stat& status)
{
    FileIdentity identity;
    identity.device = static_cast<unsigned long long>(status.st_dev);
    identity.file = static_cast<unsigned long long>(status.st_ino);
    identity.size = static_cast<unsigned long long>(status.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. Without the
    // nanoseconds, a rewrite of equal size within the same second would look unchanged.
    identity.modified =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return identity;
}

} // namespace
#endif

std::FILE* open_for_reading(const std::filesystem::path& path)
{
#ifdef _WIN32
    return _wfopen(long_path(path).c_str(), L"rbN");
#else
    return std::fopen(path.c_str(), "rbe");
#endif
}

std::optional<FileIdentity> identity_of(std::FILE* file)
{
    if (!file)
        return std::nullopt;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    // The cast comes before the shift because a 32-bit value can't be shifted by 32. High 1 and
    // low 2 give 4294967298.
    identity.file =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = static_cast<long long>(
        (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return identity;
#else
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        return std::nullopt;
    return identity_from(status);
#endif
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path)
{
#ifndef _WIN32
    // A look at the name is enough; Windows tells a file's id only through an open handle.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identity_from(status);
#endif
    std::FILE* file = open_for_reading(path);
    if (!file)
        return std::nullopt;
    const auto identity = identity_of(file);
    // The identity holds plain numbers, so it outlives the stream it was read from.
    std::fclose(file);
    return identity;
}

} // namespace pixelsieve::platform
