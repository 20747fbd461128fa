#pragma once
// A file made anew for writing: refused when anything (a file, a folder, a link) already has
// its name, which one open call finds out without a look beforehand.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

namespace pixelsieve::platform {

class NewFile {
  public:
    // Creates `path`; nothing with `error` set when it can't (file_exists when the name is
    // taken). The file is closed when the object goes, if close() wasn't called.
    static std::optional<NewFile> create(const std::filesystem::path& path, std::error_code& error);

    ~NewFile();
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes all `size` bytes; false with `error` set when the system refuses (a full disk).
    bool write(const char* data, std::size_t size, std::error_code& error);
    // Closes the file; false with `error` set when the system reports a failure then.
    bool close(std::error_code& error);

  private:
    explicit NewFile(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace pixelsieve::platform
