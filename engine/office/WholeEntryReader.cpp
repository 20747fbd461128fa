/*
 * Reads a small ZIP entry in one piece. The stored bytes go into one buffer, deflated data is
 * inflated into a second, and the result is handed out only when its size and CRC-32 match the
 * directory. Both buffers are charged to the budget and kept for later entries, growing when one
 * needs more.
 */
#include "engine/office/WholeEntryReader.h"

#include <zip.h>

#include <algorithm>

#ifndef PIXELSIEVE_WHOLE_ENTRIES
#define PIXELSIEVE_WHOLE_ENTRIES 0
#endif
#if PIXELSIEVE_WHOLE_ENTRIES
#include <libdeflate.h>
#endif

namespace pixelsieve::engine::office {

void WholeEntryReader::FreeDecompressor::operator()(libdeflate_decompressor* decompressor) const
{
#if PIXELSIEVE_WHOLE_ENTRIES
    libdeflate_free_decompressor(decompressor);
#else
    (void)decompressor;
#endif
}

WholeEntryReader::WholeEntryReader(std::uint64_t cap, MemoryBudget& budget)
    : cap_(cap), budget_(budget)
{
}

WholeEntryReader::~WholeEntryReader()
{
    // The smart pointers would free the memory but not return its share of the budget.
    release(stored_);
    release(inflated_);
}

bool WholeEntryReader::available()
{
    return PIXELSIEVE_WHOLE_ENTRIES != 0;
}

char* WholeEntryReader::room(Buffer& buffer, std::uint64_t size)
{
    // One byte at least, so that an empty entry has a place too.
    const std::uint64_t wanted = std::max<std::uint64_t>(size, 1);
    if (buffer.data && buffer.capacity >= wanted)
        return buffer.data.get();
    // The old buffer goes first, so the budget never carries both: growing from 100 to 300 bytes
    // gives back 100, then takes 300. When that is refused, the buffer is left empty.
    release(buffer);
    if (!budget_.take(wanted))
        return nullptr;
    try {
        buffer.data = std::make_unique_for_overwrite<char[]>(wanted);
    } catch (...) {
        // With no data in the buffer, release() would not return this amount later.
        budget_.give_back(wanted);
        throw;
    }
    buffer.capacity = wanted;
    return buffer.data.get();
}

void WholeEntryReader::release(Buffer& buffer)
{
    if (!buffer.data)
        return;
    buffer.data.reset();
    budget_.give_back(buffer.capacity);
    buffer.capacity = 0;
}

std::optional<std::span<const char>> WholeEntryReader::read(const ZipArchive& archive,
                                                            std::uint64_t index)
{
#if PIXELSIEVE_WHOLE_ENTRIES
    const auto storage = archive.storage(index);
    if (!storage || storage->encrypted || storage->size > cap_ || storage->compressed_size > cap_ ||
        (storage->method != ZIP_CM_STORE && storage->method != ZIP_CM_DEFLATE))
        return std::nullopt;

    ZipFailure failure;
    const auto reader = archive.open_stored_bytes(index, failure);
    char* stored = reader ? room(stored_, storage->compressed_size) : nullptr;
    if (!stored)
        return std::nullopt;
    std::uint64_t got = 0;
    // A read may bring less than asked for, so 5000 bytes can come as 4096 and 904. An end before
    // the declared size refuses the entry.
    while (got < storage->compressed_size) {
        const auto count = reader->read(stored + got, storage->compressed_size - got);
        if (!count || *count == 0)
            return std::nullopt;
        got += *count;
    }

    const char* data = stored;
    if (storage->method == ZIP_CM_STORE) {
        // The checksum below covers `size` bytes, but the buffer has room for `compressed_size`;
        // unequal sizes would let it run past the data.
        if (storage->compressed_size != storage->size)
            return std::nullopt;
    } else {
        // Made for the first deflated entry and reused for the later ones.
        if (!decompressor_)
            decompressor_.reset(libdeflate_alloc_decompressor());
        if (!decompressor_)
            return std::nullopt;
        char* inflated = room(inflated_, storage->size);
        if (!inflated)
            return std::nullopt;
        // Room for the declared size only: more data than declared is refused here, less
        // shows in `actual`.
        std::size_t actual = 0;
        if (libdeflate_deflate_decompress(decompressor_.get(), stored, got, inflated, storage->size,
                                          &actual) != LIBDEFLATE_SUCCESS ||
            actual != storage->size)
            return std::nullopt;
        data = inflated;
    }
    if (libdeflate_crc32(0, data, storage->size) != storage->crc)
        return std::nullopt;
    return std::span<const char>(data, storage->size);
#else
    (void)archive;
    (void)index;
    return std::nullopt;
#endif
}

} // namespace pixelsieve::engine::office
