#include "platform/ReadOnlyFile.h"

#include <cerrno>
#include <utility>

#include "platform/LongPath.h"

namespace pixelsieve::platform {

ReadOnlyFile ReadOnlyFile::open(const std::filesystem::path& path, std::error_code& error)
{
    errno = 0;
#ifdef _WIN32
    // The long form opens at any length; "N": not inherited by the helper processes.
    std::FILE* file = _wfopen(long_path(path).c_str(), L"rbN");
#else
    // "e": not inherited by the helper processes the run starts.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
#endif
    if (!file) {
        error = std::error_code(errno ? errno : EIO, std::generic_category());
        return {};
    }
    error.clear();
    return ReadOnlyFile(file);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr))
{
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept
{
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
}

void ReadOnlyFile::close()
{
    if (file_)
        std::fclose(std::exchange(file_, nullptr));
}

} // namespace pixelsieve::platform
