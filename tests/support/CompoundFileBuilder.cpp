/*
 * Lays out an OLE2 compound file as one string. Streams are queued first, then build() gives each
 * a run of consecutive sectors, records the chains in an allocation table, and adds the directory,
 * the table itself and finally the header, which needs the places of the rest. Small streams are
 * packed into 64-byte units inside one shared mini stream. The offset helpers read start sectors
 * that build() saves, so they hold good only after it has run.
 */
#include "tests/support/CompoundFileBuilder.h"

#include <stdexcept>

namespace pixelsieve::test {

namespace {

constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kMiniSector = 64;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Rounds up: 513 bytes in 512-byte sectors take 2, and 0 bytes take none.
std::uint32_t sectors_for(std::size_t bytes, std::uint32_t size)
{
    return static_cast<std::uint32_t>((bytes + size - 1) / size);
}

} // namespace

void put16(std::string& bytes, std::size_t offset, std::uint16_t value)
{
    // at() throws std::out_of_range past the end, so a patch never lengthens the string.
    bytes.at(offset) = static_cast<char>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void append16(std::string& bytes, std::uint16_t value)
{
    bytes.append(2, '\0');
    put16(bytes, bytes.size() - 2, value);
}

void append32(std::string& bytes, std::uint32_t value)
{
    bytes.append(4, '\0');
    put32(bytes, bytes.size() - 4, value);
}

CompoundFileBuilder::CompoundFileBuilder(int sector_shift)
    : sector_size_(1u << sector_shift), sector_shift_(sector_shift)
{
}

CompoundFileBuilder& CompoundFileBuilder::stream(std::string name, std::string bytes)
{
    streams_.push_back({std::move(name), std::move(bytes)});
    return *this;
}

std::size_t CompoundFileBuilder::sector_offset(std::uint32_t sector) const
{
    // The header fills one whole sector before sector 0, so with 512-byte sectors sector 0 starts
    // at byte 512.
    return (std::size_t{sector} + 1) * sector_size_;
}

std::size_t CompoundFileBuilder::fat_entry_offset(std::uint32_t index) const
{
    // Relies on the FAT sectors being consecutive. With 512-byte sectors, 128 ids fit in each, so
    // index 130 is the third id (byte 8) of the second FAT sector.
    return sector_offset(fat_start_ + index / (sector_size_ / 4)) +
           4 * (index % (sector_size_ / 4));
}

std::size_t CompoundFileBuilder::mini_fat_entry_offset(std::uint32_t index) const
{
    return sector_offset(mini_fat_start_) + 4 * index;
}

std::size_t CompoundFileBuilder::directory_entry_offset(std::uint32_t entry) const
{
    return sector_offset(directory_start_) + 128 * std::size_t{entry};
}

std::string CompoundFileBuilder::build()
{
    std::vector<std::uint32_t> fat;
    std::string body; // every sector after the header
    // Appends whole sectors and chains them in the FAT, keeping one FAT id per sector of body.
    // With 3 sectors present, 1000 bytes at 512 become sectors 3 and 4: id 3 holds 4, id 4 holds
    // end_of_chain, and 3 is returned. Empty input adds nothing and returns end_of_chain.
    const auto add_run = [&](const std::string& bytes) {
        const auto start = static_cast<std::uint32_t>(fat.size());
        const std::uint32_t count = sectors_for(bytes.size(), sector_size_);
        for (std::uint32_t i = 0; i < count; ++i)
            fat.push_back(i + 1 == count ? end_of_chain : start + i + 1);
        body += bytes;
        body.append(std::size_t{count} * sector_size_ - bytes.size(), '\0');
        return count == 0 ? end_of_chain : start;
    };

    // Cleared so that a second build() doesn't append to the starts of the first.
    starts_.clear();
    std::string mini;
    std::vector<std::uint32_t> mini_fat;
    for (const Stream& stream : streams_) {
        // A stream of exactly 4096 bytes already gets ordinary sectors. Below that, the start
        // saved in starts_ counts 64-byte mini sectors, not file sectors.
        if (stream.bytes.size() >= kMiniCutoff) {
            starts_.push_back(add_run(stream.bytes));
            continue;
        }
        const auto start = static_cast<std::uint32_t>(mini_fat.size());
        const std::uint32_t count = sectors_for(stream.bytes.size(), kMiniSector);
        for (std::uint32_t i = 0; i < count; ++i)
            mini_fat.push_back(i + 1 == count ? end_of_chain : start + i + 1);
        mini += stream.bytes;
        mini.append(std::size_t{count} * kMiniSector - stream.bytes.size(), '\0');
        starts_.push_back(count == 0 ? end_of_chain : start);
    }
    const std::uint32_t mini_start = add_run(mini);
    std::string mini_fat_bytes;
    for (const std::uint32_t id : mini_fat)
        append32(mini_fat_bytes, id);
    mini_fat_start_ = add_run(mini_fat_bytes);
    const std::uint32_t mini_fat_sectors = sectors_for(mini_fat_bytes.size(), sector_size_);

    std::string directory;
    const auto entry = [&directory](const std::string& name, std::uint8_t type, std::uint32_t right,
                                    std::uint32_t child, std::uint32_t start, std::uint64_t size) {
        std::string raw(128, '\0');
        for (std::size_t i = 0; i < name.size() && i < 31; ++i)
            put16(raw, 2 * i, static_cast<unsigned char>(name[i]));
        // The length is in bytes and counts the terminating zero: "Root Entry" gives 2 * (10 + 1)
        // = 22.
        put16(raw, 64, static_cast<std::uint16_t>(name.empty() ? 0 : 2 * (name.size() + 1)));
        raw[66] = static_cast<char>(type);
        raw[67] = 1; // black
        put32(raw, entry_left, kNoStream);
        put32(raw, entry_right, right);
        put32(raw, entry_child, child);
        put32(raw, entry_start, start);
        put32(raw, entry_size, static_cast<std::uint32_t>(size));
        put32(raw, entry_size + 4, static_cast<std::uint32_t>(size >> 32));
        directory += raw;
    };
    // The root entry carries the start and size of the mini stream, and its child is entry 1, the
    // first stream.
    entry("Root Entry", 5, kNoStream, streams_.empty() ? kNoStream : 1, mini_start, mini.size());
    // Stream i is entry i + 1, so its right sibling is entry i + 2. The last one ends the chain.
    for (std::size_t i = 0; i < streams_.size(); ++i)
        entry(streams_[i].name, 2,
              i + 1 < streams_.size() ? static_cast<std::uint32_t>(i + 2) : kNoStream, kNoStream,
              starts_[i], streams_[i].bytes.size());
    // Fills the last sector with unused entries. Plain zero padding from add_run would leave
    // sibling ids of 0, which is the root's number, instead of kNoStream.
    while (directory.size() % sector_size_ != 0)
        entry("", 0, kNoStream, kNoStream, 0, 0);
    directory_start_ = add_run(directory);
    const std::uint32_t directory_sectors = sectors_for(directory.size(), sector_size_);

    // The FAT covers itself too.
    const std::uint32_t ids_per_sector = sector_size_ / 4;
    std::uint32_t fat_sectors = 1;
    // Each added FAT sector needs an id of its own. At 128 ids a sector, 127 other sectors fit
    // with 1 FAT sector, but 128 need 2.
    while (std::size_t{fat_sectors} * ids_per_sector < fat.size() + fat_sectors)
        ++fat_sectors;
    if (fat_sectors > 109)
        throw std::length_error("CompoundFileBuilder: more FAT sectors than the header holds");
    // Written without add_run, because FAT sectors carry a marker instead of a chain.
    fat_start_ = static_cast<std::uint32_t>(fat.size());
    for (std::uint32_t i = 0; i < fat_sectors; ++i)
        fat.push_back(kFatSector);
    fat.resize(std::size_t{fat_sectors} * ids_per_sector, free_sector);
    for (const std::uint32_t id : fat)
        append32(body, id);

    std::string header(sector_size_, '\0');
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i)
        header[i] = static_cast<char>(signature[i]);
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, sector_shift_ == 12 ? 4 : 3);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, static_cast<std::uint16_t>(sector_shift_));
    put16(header, 0x20, 6);
    // The count of directory sectors is given only for version 4; version 3 keeps 0 here.
    put32(header, 0x28, sector_shift_ == 12 ? directory_sectors : 0);
    put32(header, 0x2C, fat_sectors);
    put32(header, 0x30, directory_start_);
    put32(header, 0x38, kMiniCutoff);
    put32(header, 0x3C, mini_fat_sectors == 0 ? end_of_chain : mini_fat_start_);
    put32(header, 0x40, mini_fat_sectors);
    put32(header, 0x44, end_of_chain);
    put32(header, 0x48, 0);
    // The 109 slots from 0x4C end exactly at byte 512 (76 + 436).
    for (std::uint32_t i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i < fat_sectors ? fat_start_ + i : free_sector);
    return header + body;
}

} // namespace pixelsieve::test
