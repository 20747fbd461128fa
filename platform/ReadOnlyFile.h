#pragma once
// A file opened for reading through the C library, by its wide name on Windows, so that every
// character of a path works there (UTF-8 names lose those outside the BMP on the way).

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pixelsieve::platform {

class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    // Opens `path` for reading, in binary mode; an empty holder with `error` set when the system
    // refuses. Never throws.
    static ReadOnlyFile open(const std::filesystem::path& path, std::error_code& error);

    ~ReadOnlyFile() { close(); }
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The open file, owned by the holder; null when empty.
    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Closes the file now, if open.
    void close();

  private:
    explicit ReadOnlyFile(std::FILE* file) : file_(file) {}
    std::FILE* file_ = nullptr;
};

} // namespace pixelsieve::platform
