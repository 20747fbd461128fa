#pragma once
// Which file an open stream reads, and whether it is still as it was: its device and file id,
// size and modification time.

#include <cstdio>
#include <filesystem>
#include <optional>

namespace pixelsieve::platform {

struct FileIdentity {
    unsigned long long device = 0; // Windows: the volume's serial number
    unsigned long long file = 0;   // inode; Windows: the file index
    unsigned long long size = 0;
    long long modified = 0; // nanoseconds on Linux, 100 ns units on Windows

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Opens `path` for reading in binary, not inherited by child processes; null when it can't
// (errno set). The caller closes it.
std::FILE* open_for_reading(const std::filesystem::path& path);

// The identity of the file `file` reads; nothing when the system can't tell. Never throws.
std::optional<FileIdentity> identity_of(std::FILE* file);

// The identity of the file at `path` now; nothing when there is none or it can't be read.
// Never throws.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

} // namespace pixelsieve::platform
