#pragma once
// Compound files (the OLE2 container of .doc, .xls and .ppt) made in memory, with the places
// of their tables told so that tests can break them.

#include <cstdint>
#include <string>
#include <vector>

namespace pixelsieve::test {

class CompoundFileBuilder {
  public:
    // Sectors of 2^sector_shift bytes: 9 (version 3) or 12 (version 4).
    explicit CompoundFileBuilder(int sector_shift = 9);

    // Adds a stream to the root storage; one below 4096 bytes goes to the mini stream.
    CompoundFileBuilder& stream(std::string name, std::string bytes);

    // The file: the streams' sectors, the mini stream, the mini FAT, the directory (root,
    // then the streams in order as a chain of right siblings), then the FAT.
    std::string build();

    // Where the last build() put things.
    std::uint32_t sector_size() const { return sector_size_; }
    std::size_t sector_offset(std::uint32_t sector) const;
    std::size_t fat_entry_offset(std::uint32_t index) const; // in the first FAT sector
    std::size_t mini_fat_entry_offset(std::uint32_t index) const;
    // Directory entry 0 is the root, 1.. the streams in the order they were added.
    std::size_t directory_entry_offset(std::uint32_t entry) const;
    std::uint32_t stream_start(std::size_t stream) const { return starts_.at(stream); }

    static constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
    static constexpr std::uint32_t free_sector = 0xFFFFFFFF;
    // Offsets in a directory entry.
    static constexpr std::size_t entry_left = 68, entry_right = 72, entry_child = 76,
                                 entry_start = 116, entry_size = 120;

  private:
    struct Stream {
        std::string name;
        std::string bytes;
    };
    std::uint32_t sector_size_;
    int sector_shift_;
    std::vector<Stream> streams_;
    std::vector<std::uint32_t> starts_;
    std::uint32_t fat_start_ = 0, mini_fat_start_ = 0, directory_start_ = 0;
};

// Little-endian integers into `bytes`, overwritten at `offset` or appended.
void put16(std::string& bytes, std::size_t offset, std::uint16_t value);
void put32(std::string& bytes, std::size_t offset, std::uint32_t value);
void append16(std::string& bytes, std::uint16_t value);
void append32(std::string& bytes, std::uint32_t value);

} // namespace pixelsieve::test
