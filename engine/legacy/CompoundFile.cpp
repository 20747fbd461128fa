/*
 * Reads a compound file in two stages: open() builds the tables once, and read() then follows them
 * to gather one stream's bytes. load() keeps a fixed order, because each table is found through an
 * earlier one: the header leads to the FAT, the FAT to the directory and the mini FAT, and the
 * directory's root entry to the streams. chain() walks sector numbers over either FAT, and
 * read_at() fetches the bytes. read() moves the one file position and may fill the mini stream
 * cache, so calls on the same object must not overlap.
 */
#include "engine/legacy/CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/ByteOrder.h"
#include "platform/LongPath.h"

namespace pixelsieve::engine::legacy {

using platform::le16;
using platform::le32;
using platform::le64;

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// Equal to kFreeSector in value, but it stands for a missing link between directory entries, not
// for a sector.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Returns false so that load() can fail in a single return statement; functions that return an
// optional ignore the value and return nullopt themselves.
bool damaged(CompoundFailure& failure, std::string reason)
{
    failure.damaged = true;
    failure.reason = std::move(reason);
    return false;
}

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The lengths are compared first because std::equal gets no end for `b` and would run past a
// shorter name.
bool same_name(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

} // namespace

std::optional<CompoundFile> CompoundFile::open(const fs::path& path, CompoundFailure& failure)
{
    CompoundFile file;
    std::error_code error;
    // Taken once: later range checks measure against this size, so bytes appended to the file
    // afterwards are not seen.
    file.file_size_ = fs::file_size(platform::long_path(path), error);
    if (error) {
        failure = {false, "文書を開けません: " + error.message()};
        return std::nullopt;
    }
    file.file_.open(platform::long_path(path), std::ios::binary);
    if (!file.file_) {
        failure = {false, "文書を開けません"};
        return std::nullopt;
    }
    if (!file.load(failure))
        return std::nullopt;
    return file;
}

bool CompoundFile::read_at(std::uint64_t offset, char* into, std::size_t length)
{
    // An offset equal to the file size still succeeds and gives zeros; one beyond it fails. In a
    // file of 1000 bytes, 512 bytes from offset 512 come out as 488 read and 24 zeros.
    if (offset > file_size_)
        return false;
    // A short last sector reads as zeros past the end, as other readers take it.
    const std::uint64_t available = std::min<std::uint64_t>(length, file_size_ - offset);
    std::memset(into + available, 0, length - available);
    if (available == 0)
        return true;
    // Error bits left by a failed read would make seekg() and the next read fail too.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file_.read(into, static_cast<std::streamsize>(available)));
}

// A start of kEndOfChain gives an empty list, not a failure, so callers must compare the number of
// sectors with the size they expect.
std::optional<std::vector<std::uint32_t>>
CompoundFile::chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                    std::uint64_t limit, std::string& reason) const
{
    std::vector<std::uint32_t> sectors;
    std::vector<bool> seen(table.size(), false);
    for (std::uint32_t sector = start; sector != kEndOfChain; sector = table[sector]) {
        // Must come before both `seen[sector]` and the step to `table[sector]`, which index
        // without a check of their own.
        if (sector >= table.size()) {
            reason = "セクタ番号が範囲外です (" + std::to_string(sector) + ")";
            return std::nullopt;
        }
        if (seen[sector]) {
            reason = "セクタのチェーンが循環しています";
            return std::nullopt;
        }
        // Tested before the push, so exactly `limit` sectors pass and one more fails, even if the
        // chain would end right after it.
        if (sectors.size() >= limit) {
            reason = "セクタのチェーンが長すぎます";
            return std::nullopt;
        }
        seen[sector] = true;
        sectors.push_back(sector);
    }
    return sectors;
}

bool CompoundFile::load(CompoundFailure& failure)
{
    unsigned char header[kHeaderSize];
    // read_at() fills a short read with zeros and reports success, so a file too small for a
    // header has to be caught here.
    if (file_size_ < kHeaderSize)
        return damaged(failure, "複合ファイルの見出しがありません");
    if (!read_at(0, reinterpret_cast<char*>(header), kHeaderSize)) {
        failure = {false, "文書を読み込めません"};
        return false;
    }
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return damaged(failure, "複合ファイルではありません");
    if (le16(header + 0x1C) != 0xFFFE)
        return damaged(failure, "バイト順の印が不正です");
    // Only 512 (2^9) and 4096 (2^12) pass, which also keeps the shift below in range.
    const std::uint16_t sector_shift = le16(header + 0x1E);
    if (sector_shift != 9 && sector_shift != 12)
        return damaged(failure, "セクタサイズが不正です (2^" + std::to_string(sector_shift) + ")");
    // 2^6 is 64, the value kMiniSectorSize fixes for the arithmetic in read().
    if (le16(header + 0x20) != 6)
        return damaged(failure, "ミニセクタサイズが不正です");
    sector_size_ = 1u << sector_shift;
    // Streams below the cutoff live in the mini stream; the format fixes it at 4096.
    mini_cutoff_ = 4096;
    // The header takes up the first sector's space, so sector n starts at (n + 1) * sector_size_.
    // With 512-byte sectors, 1536 bytes hold 2 sectors, and 1537 bytes hold 3, the last with a
    // single byte.
    sector_count_ = file_size_ <= sector_size_ ? 0 : (file_size_ - 1) / sector_size_;
    const std::uint64_t ids_per_sector = sector_size_ / 4;

    // The FAT's sectors: 109 in the header, the rest along the DIFAT chain.
    const std::uint32_t fat_sector_count = le32(header + 0x2C);
    // Bounds fat_sectors, and with it the FAT reads below, by what the file can hold.
    if (fat_sector_count > sector_count_)
        return damaged(failure, "FATのセクタ数がファイルより大きいです");
    std::vector<std::uint32_t> fat_sectors;
    // False means a sector number outside the file. Free slots are passed over, and once the
    // header's count is reached the remaining slots are ignored whatever they hold.
    const auto take = [&](std::uint32_t id) {
        if (id == kFreeSector || fat_sectors.size() >= fat_sector_count)
            return true;
        if (id >= sector_count_)
            return false;
        fat_sectors.push_back(id);
        return true;
    };
    for (std::size_t i = 0; i < 109; ++i)
        if (!take(le32(header + 0x4C + 4 * i)))
            return damaged(failure, "FATのセクタ番号が範囲外です");
    std::vector<char> sector(sector_size_);
    std::vector<bool> seen_difat(sector_count_, false);
    std::uint32_t difat = le32(header + 0x44);
    std::uint32_t difat_left = le32(header + 0x48);
    // Not entered when the header's 109 slots were enough. The header's DIFAT count and seen_difat
    // each bound the walk; stopping early is no error here, since the count check after the loop
    // catches missing FAT sectors.
    while (fat_sectors.size() < fat_sector_count && difat != kEndOfChain && difat != kFreeSector &&
           difat_left > 0) {
        if (difat >= sector_count_ || seen_difat[difat])
            return damaged(failure, "DIFATのチェーンが不正です");
        seen_difat[difat] = true;
        --difat_left;
        if (!read_at((std::uint64_t{difat} + 1) * sector_size_, sector.data(), sector_size_)) {
            failure = {false, "文書を読み込めません"};
            return false;
        }
        const auto* ids = reinterpret_cast<const unsigned char*>(sector.data());
        // The last number in a DIFAT sector is the link to the next one: a 512-byte sector holds
        // 128 numbers, 127 for FAT sectors and one link.
        for (std::uint64_t i = 0; i + 1 < ids_per_sector; ++i)
            if (!take(le32(ids + 4 * i)))
                return damaged(failure, "FATのセクタ番号が範囲外です");
        difat = le32(ids + 4 * (ids_per_sector - 1));
    }
    if (fat_sectors.size() < fat_sector_count)
        return damaged(failure, "FATのセクタが足りません");

    // Entries past the file's last sector can name nothing that exists.
    fat_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(fat_sectors.size() * ids_per_sector, sector_count_)));
    for (const std::uint32_t id : fat_sectors) {
        if (!read_at((std::uint64_t{id} + 1) * sector_size_, sector.data(), sector_size_)) {
            failure = {false, "文書を読み込めません"};
            return false;
        }
        const auto* ids = reinterpret_cast<const unsigned char*>(sector.data());
        // Stopping at sector_count_ keeps an invariant: a sector number that passes chain()'s
        // check against fat_ also starts inside the file, so read_chain() needs no check of its
        // own.
        for (std::uint64_t i = 0; i < ids_per_sector && fat_.size() < sector_count_; ++i)
            fat_.push_back(le32(ids + 4 * i));
    }

    // Possible only now that fat_ is complete. The directory is read to the end of its chain, as
    // no size is passed for it.
    const auto directory = read_chain(le32(header + 0x30), 0, failure);
    if (!directory)
        return false;
    // Ensures that entries_[0] exists for the root checks below and for read().
    if (directory->size() < kEntrySize)
        return damaged(failure, "ディレクトリがありません");
    for (std::size_t at = 0; at + kEntrySize <= directory->size(); at += kEntrySize) {
        const auto* raw = reinterpret_cast<const unsigned char*>(directory->data() + at);
        DirectoryEntry entry;
        // The length counts bytes, terminator included, and is cut to the 64-byte name field. A
        // four-letter name has length 10: four units are kept and the fifth, zero, ends the loop.
        const std::uint16_t name_bytes = std::min<std::uint16_t>(le16(raw + 64), 64);
        for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
            const char16_t c = static_cast<char16_t>(le16(raw + i));
            if (c == 0)
                break;
            entry.name.push_back(c);
        }
        entry.type = raw[66];
        entry.left = le32(raw + 68);
        entry.right = le32(raw + 72);
        entry.child = le32(raw + 76);
        entry.start = le32(raw + 116);
        entry.size = le64(raw + 120);
        // Version 3 files may hold anything in the size's high half.
        if (sector_size_ == 512)
            entry.size &= 0xFFFFFFFFu;
        entries_.push_back(std::move(entry));
    }
    // Both the tree walk below and the mini stream in read() rely on entry 0 being the root.
    if (entries_[0].type != 5)
        return damaged(failure, "ルートエントリがありません");

    const std::uint32_t mini_fat_start = le32(header + 0x3C);
    // Without a mini FAT the table stays empty, and read() then rejects a small stream whose chain
    // names any sector.
    if (mini_fat_start != kEndOfChain && mini_fat_start != kFreeSector) {
        const auto mini_fat = read_chain(mini_fat_start, 0, failure);
        if (!mini_fat)
            return false;
        const auto* ids = reinterpret_cast<const unsigned char*>(mini_fat->data());
        for (std::size_t i = 0; i + 4 <= mini_fat->size(); i += 4)
            mini_fat_.push_back(le32(ids + i));
    }

    // The root's children: a tree of siblings, walked once each whatever links it holds.
    std::vector<bool> seen(entries_.size(), false);
    // An explicit stack, so a long one-sided tree uses no call depth.
    std::vector<std::uint32_t> pending{entries_[0].child};
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id == kNoStream)
            continue;
        // Entry 0 is the root and can't be its own descendant. An entry reached twice fails the
        // whole file rather than being skipped.
        if (id >= entries_.size() || id == 0 || seen[id])
            return damaged(failure, "ディレクトリの木構造が不正です");
        seen[id] = true;
        const DirectoryEntry& entry = entries_[id];
        // Other types are not kept, but their sibling links are still followed. `child` is not, so
        // streams inside a nested storage stay out.
        if (entry.type == 2)
            root_streams_.push_back(entry);
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return true;
}

std::optional<std::string> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size,
                                                    CompoundFailure& failure)
{
    // With size 0, the whole chain.
    std::string reason;
    // Rounded up to whole sectors: 1300 bytes in 512-byte sectors allow 3. Without a size the
    // limit is the table's length, which a chain without repeats can't exceed.
    const std::uint64_t limit = size == 0 ? fat_.size() : (size + sector_size_ - 1) / sector_size_;
    const auto sectors = chain(start, fat_, limit, reason);
    if (!sectors) {
        damaged(failure, reason);
        return std::nullopt;
    }
    const std::uint64_t capacity = std::uint64_t{sectors->size()} * sector_size_;
    // Tested before the buffer is allocated, so a false size can't ask for more than the chain's
    // sectors hold.
    if (size > capacity) {
        damaged(failure, "ストリームがそのセクタより長いと記されています");
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size == 0 ? capacity : size), '\0');
    std::size_t at = 0;
    for (std::size_t i = 0; i < sectors->size() && at < bytes.size();) {
        // Consecutive sectors are read at once.
        std::size_t run = 1;
        // Sectors 5, 6, 7 and 9 make two reads: three sectors from offset 3072 (with 512-byte
        // sectors), then one. The last read is trimmed to the bytes still wanted.
        while (i + run < sectors->size() && (*sectors)[i + run] == (*sectors)[i] + run)
            ++run;
        const std::size_t length =
            std::min<std::size_t>(std::size_t{run} * sector_size_, bytes.size() - at);
        if (!read_at((std::uint64_t{(*sectors)[i]} + 1) * sector_size_, bytes.data() + at,
                     length)) {
            failure = {false, "文書を読み込めません"};
            return std::nullopt;
        }
        at += length;
        i += run;
    }
    return bytes;
}

// The result points into root_streams_, so it must not outlive this object. If names repeat, the
// first in walk order wins.
const DirectoryEntry* CompoundFile::find(std::u16string_view name) const
{
    for (const DirectoryEntry& entry : root_streams_)
        if (same_name(entry.name, name))
            return &entry;
    return nullptr;
}

std::optional<std::string> CompoundFile::read(const DirectoryEntry& entry, CompoundFailure& failure)
{
    // Must return here: read_chain() takes size 0 to mean the whole chain.
    if (entry.size == 0)
        return std::string();
    // The size decides which table `start` belongs to: 4096 bytes go through the FAT, 4095 through
    // the mini FAT.
    if (entry.size >= mini_cutoff_)
        return read_chain(entry.start, entry.size, failure);
    if (!mini_stream_) {
        const DirectoryEntry& root = entries_[0];
        // The mini stream is itself an ordinary stream, whose start and size stand in the root
        // entry. It is kept only on success, so a later call tries again after a failure.
        auto mini = read_chain(root.start, root.size, failure);
        if (!mini)
            return std::nullopt;
        mini_stream_ = std::move(*mini);
    }
    std::string reason;
    const std::uint64_t limit = (entry.size + kMiniSectorSize - 1) / kMiniSectorSize;
    const auto sectors = chain(entry.start, mini_fat_, limit, reason);
    if (!sectors) {
        damaged(failure, reason);
        return std::nullopt;
    }
    if (entry.size > std::uint64_t{sectors->size()} * kMiniSectorSize) {
        damaged(failure, "ストリームがそのセクタより長いと記されています");
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(entry.size));
    for (const std::uint32_t sector : *sectors) {
        const std::uint64_t offset = std::uint64_t{sector} * kMiniSectorSize;
        // mini_fat_ is not cut to the mini stream's length as fat_ is to the file's, so each
        // sector is checked here. No header precedes these sectors: number 10 starts at byte 640.
        if (offset + kMiniSectorSize > mini_stream_->size()) {
            damaged(failure, "ミニストリームの外を指すセクタがあります");
            return std::nullopt;
        }
        // A stream of 130 bytes takes 64, 64 and 2 bytes from its three mini sectors.
        const std::size_t length = std::min<std::size_t>(
            kMiniSectorSize, static_cast<std::size_t>(entry.size) - bytes.size());
        bytes.append(mini_stream_->data() + offset, length);
    }
    return bytes;
}

} // namespace pixelsieve::engine::legacy
