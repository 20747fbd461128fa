#pragma once
// One entry's data read and inflated whole: one large read of its stored bytes and one call
// to libdeflate, where libzip's reader goes in 4 KB pieces with a seek each.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/office/MemoryBudget.h"
#include "engine/office/ZipArchive.h"

struct libdeflate_decompressor;

namespace pixelsieve::engine::office {

// Entries larger than this (uncompressed or stored) are left to the streaming reader. Its
// 1 MiB pieces stay in the cache between inflating, checking and writing where a whole
// large entry goes through memory three times, into fresh pages: past a few MiB streaming
// is the faster (bench/RESULTS.md). The buffers are kept from entry to entry.
inline constexpr std::uint64_t whole_entry_cap = std::uint64_t{4} << 20;

class WholeEntryReader {
  public:
    // Takes entries of at most `cap` bytes, both as stored and uncompressed, while `budget`
    // (which must outlive the reader) has room for their buffers.
    explicit WholeEntryReader(std::uint64_t cap = whole_entry_cap,
                              MemoryBudget& budget = MemoryBudget::whole_entries());
    ~WholeEntryReader();
    WholeEntryReader(const WholeEntryReader&) = delete;
    WholeEntryReader& operator=(const WholeEntryReader&) = delete;

    // False where the program is built without libdeflate: read() then takes nothing.
    static bool available();

    // The entry's uncompressed data, its size and CRC-32 checked against the central
    // directory's; the span is ours and lives until the next call. Nothing when the entry is
    // not one we take (encrypted, neither stored nor deflated, over the cap, no room in the
    // budget) or when anything fails: the caller then reads it with the streaming reader,
    // which tells what is wrong.
    // Never throws but for memory.
    std::optional<std::span<const char>> read(const ZipArchive& archive, std::uint64_t index);

  private:
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::uint64_t capacity = 0; // taken from the budget
    };

    // Room for `size` bytes in `buffer`, kept from entry to entry; nullptr when the budget
    // has no room left.
    char* room(Buffer& buffer, std::uint64_t size);
    void release(Buffer& buffer);

    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* decompressor) const;
    };

    std::uint64_t cap_;
    MemoryBudget& budget_;
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor_;
    Buffer stored_;
    Buffer inflated_;
};

} // namespace pixelsieve::engine::office
