#pragma once
// A ZIP archive opened read-only through libzip, and a reader for one entry's data.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileIdentity.h"

struct zip;
struct zip_file;

namespace pixelsieve::engine {

// What libzip reported, with its description.
struct ZipFailure {
    int code = 0;       // ZIP_ER_*
    std::string reason; // libzip's description, with the system's where it has one
    // Set by ZipArchive::reopen when the file at the path is no longer the one first opened.
    bool document_changed = false;

    // True for the failures that mean a broken archive rather than a broken system: not a
    // ZIP, inconsistent or truncated structure, bad CRC-32, bad compressed data, a listed
    // entry that is not there.
    bool is_damage() const;
    // An encrypted entry (no or a wrong password, or a method libzip can't decrypt).
    bool is_encryption() const;
    // A compression method libzip can't decompress.
    bool is_unsupported_method() const;
};

class ZipArchive {
  public:
    // One entry of the central directory.
    struct Entry {
        std::string raw_name;   // name bytes as stored, no transcoding
        std::uint64_t size = 0; // uncompressed size as declared
    };

    // How one entry is stored, as the central directory declares it.
    struct Storage {
        std::uint16_t method = 0; // ZIP_CM_*
        bool encrypted = false;
        std::uint64_t compressed_size = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0; // CRC-32 of the uncompressed data
    };

    // Reads one entry's data in chunks: uncompressed with its CRC-32 checked at the end
    // (open_entry), or the bytes as stored (open_stored_bytes).
    class Reader {
      public:
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Up to `capacity` bytes into `buffer`; 0 at the end; nothing on failure (see
        // failure()), including a CRC-32 mismatch found at the end.
        std::optional<std::size_t> read(char* buffer, std::size_t capacity);
        const ZipFailure& failure() const { return failure_; }

      private:
        friend class ZipArchive;
        explicit Reader(zip_file* file) : file_(file) {}
        zip_file* file_;
        ZipFailure failure_;
    };

    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens `path` read-only, checking each local header against the central directory
    // (unless names repeat, which libzip's check refuses). Returns the archive, or nullptr with
    // `failure` set. The file is closed when the returned object goes.
    static std::unique_ptr<ZipArchive> open(const std::filesystem::path& path, ZipFailure& failure);

    // `path` opened again, for another thread, as open() does; refused with
    // failure.document_changed set when the file there is no longer the one this archive
    // reads (replaced, or changed since).
    std::unique_ptr<ZipArchive> reopen(const std::filesystem::path& path,
                                       ZipFailure& failure) const;

    // True while the file this archive reads is as it was when opened and `path` still names
    // it. Never throws.
    bool unchanged(const std::filesystem::path& path) const;

    std::uint64_t entry_count() const;
    // The entry's directory record, or nothing with `failure` set.
    std::optional<Entry> entry(std::uint64_t index, ZipFailure& failure) const;
    // A reader of the entry's uncompressed data, or nullptr with `failure` set (an
    // encrypted entry, an unsupported method, a missing local header).
    std::unique_ptr<Reader> open_entry(std::uint64_t index, ZipFailure& failure) const;

    // The entry's storage, or nothing when the directory leaves any of it unknown.
    std::optional<Storage> storage(std::uint64_t index) const;
    // A reader of the entry's bytes as stored (compressed, not decrypted; checking them is
    // the caller's), or nullptr with `failure` set.
    std::unique_ptr<Reader> open_stored_bytes(std::uint64_t index, ZipFailure& failure) const;

  private:
    ZipArchive(zip* archive, std::FILE* file, const platform::FileIdentity& identity)
        : archive_(archive), file_(file), identity_(identity)
    {
    }
    zip* archive_;
    std::FILE* file_; // what libzip reads; closed with the archive
    platform::FileIdentity identity_;
};

} // namespace pixelsieve::engine
