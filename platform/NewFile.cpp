/*
 * Creates a file that must not exist yet and owns its descriptor until it is closed. create hands
 * out the object, write fills it, and close reports errors that the system may hold back until
 * then. The destructor and move assignment close too but discard the result, so a caller who cares
 * about the data has to call close itself. An fd_ of -1 means there is nothing to close.
 */
#include "platform/NewFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/LongPath.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace pixelsieve::platform {

namespace {

// Callers zero errno before the system call, so no stale value is reported. EIO stands in for
// zero, since an error_code of 0 would read as success.
std::error_code last_error()
{
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

} // namespace

std::optional<NewFile> NewFile::create(const std::filesystem::path& path, std::error_code& error)
{
    errno = 0;
#ifdef _WIN32
    const int fd =
        _wopen(long_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
#else
    // O_EXCL also refuses a link of that name, dangling or not: nothing is written through one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        error = last_error();
        return std::nullopt;
    }
    return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other) {
        std::error_code ignored;
        // The file held so far is closed first, or its descriptor would leak.
        close(ignored);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

NewFile::~NewFile()
{
    std::error_code ignored;
    close(ignored);
}

bool NewFile::write(const char* data, std::size_t size, std::error_code& error)
{
    while (size > 0) {
        // Pieces of at most 1 GiB: what one call takes everywhere.
        const std::size_t piece = std::min<std::size_t>(size, std::size_t{1} << 30);
        errno = 0;
#ifdef _WIN32
        const int written = _write(fd_, data, static_cast<unsigned>(piece));
#else
        const ssize_t written = ::write(fd_, data, piece);
#endif
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too, or the loop might never end. Earlier pieces
        // may already be in the file.
        if (written <= 0) {
            error = last_error();
            return false;
        }
        // A call may take less than it was offered: 60 of 100 bytes leaves 40 for the next round.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool NewFile::close(std::error_code& error)
{
    if (fd_ < 0)
        return true;
    errno = 0;
#ifdef _WIN32
    const int result = _close(fd_);
#else
    const int result = ::close(fd_);
#endif
    // Cleared even when closing failed, so the destructor can't close a number that may by then
    // belong to another file.
    fd_ = -1;
    if (result != 0) {
        error = last_error();
        return false;
    }
    return true;
}

} // namespace pixelsieve::platform
