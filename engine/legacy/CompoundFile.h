#pragma once
// A read-only reader of compound files (the OLE2 container of .doc, .xls and .ppt): header,
// DIFAT, FAT, mini FAT and the root storage's streams. Every count and offset the file gives
// is checked against the file's own size before use, and every chain is followed at most once
// around, so a hostile file can neither loop nor make it allocate more than the file holds.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pixelsieve::engine::legacy {

// Why a compound file could not be read.
struct CompoundFailure {
    bool damaged = false; // no compound file, or a broken one; else an I/O failure
    std::string reason;
};

// One stream or storage of the directory.
struct DirectoryEntry {
    std::u16string name;
    std::uint8_t type = 0; // 1 storage, 2 stream, 5 root
    std::uint32_t left = 0, right = 0, child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

class CompoundFile {
  public:
    // Opens `path` read-only and reads its tables. Returns nothing with `failure` set when the
    // file can't be read or is no compound file. Never throws except std::bad_alloc.
    static std::optional<CompoundFile> open(const std::filesystem::path& path,
                                            CompoundFailure& failure);

    // The streams directly in the root storage, each once, in no particular order.
    const std::vector<DirectoryEntry>& root_streams() const { return root_streams_; }
    // The root storage's stream of this name (compared as the format does, ignoring ASCII
    // case), or nullptr.
    const DirectoryEntry* find(std::u16string_view name) const;
    // The whole stream. Returns nothing with `failure` set when its chain is broken or shorter
    // than its size. Never throws except std::bad_alloc.
    std::optional<std::string> read(const DirectoryEntry& entry, CompoundFailure& failure);

  private:
    CompoundFile() = default;
    bool read_at(std::uint64_t offset, char* into, std::size_t length);
    bool load(CompoundFailure& failure);
    // The sectors of the chain from `start` in `table`, at most `limit` of them. Fails on a
    // sector outside the table, a loop, or a chain longer than `limit`.
    std::optional<std::vector<std::uint32_t>> chain(std::uint32_t start,
                                                    const std::vector<std::uint32_t>& table,
                                                    std::uint64_t limit, std::string& reason) const;
    std::optional<std::string> read_chain(std::uint32_t start, std::uint64_t size,
                                          CompoundFailure& failure);

    std::ifstream file_;
    std::uint64_t file_size_ = 0;
    std::uint32_t sector_size_ = 512;
    std::uint64_t sector_count_ = 0; // sectors the file holds, a short last one included
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<DirectoryEntry> entries_;
    std::vector<DirectoryEntry> root_streams_;
    std::optional<std::string> mini_stream_; // read on first use
};

} // namespace pixelsieve::engine::legacy
