/*
 * Wraps libzip for reading: an archive is opened from one file handle, and its entries are read
 * through Reader objects, either uncompressed or as stored. The identity taken from that handle at
 * opening is later compared to tell whether the document changed or was replaced, which reopen()
 * relies on. Errors of libzip are turned into ZipFailure values that own their text, so they
 * outlast the archive or entry they came from.
 */
#include "engine/office/ZipArchive.h"

#include <zip.h>

#include <cerrno>
#include <cstring>

#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

ZipFailure failure_from(const zip_error_t* error)
{
    ZipFailure failure;
    failure.code = zip_error_code_zip(error);
    // zip_error_strerror caches its text in the error, hence the copy.
    zip_error_t copy;
    zip_error_init(&copy);
    zip_error_set(&copy, zip_error_code_zip(error), zip_error_code_system(error));
    // The text belongs to `copy` and must be taken over before zip_error_fini frees it.
    failure.reason = zip_error_strerror(&copy);
    zip_error_fini(&copy);
    return failure;
}

} // namespace

bool ZipFailure::is_damage() const
{
    switch (code) {
    // These codes speak about the archive's content. ZIP_ER_NOENT is among them as a missing
    // entry, which is why open() replaces it when the file itself is meant.
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_NOENT:
    case ZIP_ER_MULTIDISK:
        return true;
    default:
        return false;
    }
}

bool ZipFailure::is_encryption() const
{
    return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
}

bool ZipFailure::is_unsupported_method() const
{
    return code == ZIP_ER_COMPNOTSUPP;
}

ZipArchive::~ZipArchive()
{
    // Discarding frees the source too, and that closes `file_`; an fclose here would close it
    // twice.
    zip_discard(archive_);
}

ZipArchive::Reader::~Reader()
{
    zip_fclose(file_);
}

std::optional<std::size_t> ZipArchive::Reader::read(char* buffer, std::size_t capacity)
{
    const zip_int64_t count = zip_fread(file_, buffer, capacity);
    if (count < 0) {
        // Read errors are kept with the entry's handle, not with the archive, so they are fetched
        // from there.
        failure_ = failure_from(zip_file_get_error(file_));
        return std::nullopt;
    }
    return static_cast<std::size_t>(count);
}

std::unique_ptr<ZipArchive> ZipArchive::open(const std::filesystem::path& path, ZipFailure& failure)
{
    // The archive reads one opened file, whose identity says later whether it changed.
    std::FILE* file = platform::open_for_reading(path);
    if (!file) {
        failure.code = ZIP_ER_OPEN;
        failure.reason = std::string("Can't open file: ") + std::strerror(errno);
        return nullptr;
    }
    // Asked of the opened handle and not of the path, which may name another file by now.
    const auto identity = platform::identity_of(file);
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 and length -1 cover the whole file. Once created, the source owns the handle; until
    // then it has to be closed here, as the branch below does.
    zip_source_t* source = identity ? zip_source_filep_create(file, 0, -1, &error) : nullptr;
    if (!source) {
        std::fclose(file);
        // Without an identity libzip was never called and `error` holds nothing, so the code and
        // the reason are supplied here.
        failure.code = identity ? zip_error_code_zip(&error) : ZIP_ER_OPEN;
        failure.reason = identity ? failure_from(&error).reason : "Can't read the file's state";
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // The consistency check also refuses repeated names, which we take (the last wins).
    if (!archive && zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
        zip_error_fini(&error);
        zip_error_init(&error);
        // A failed open leaves the source with the caller, so the same one can be used again. If
        // this attempt fails too, it is freed below.
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    }
    if (!archive) {
        failure = failure_from(&error);
        zip_error_fini(&error);
        zip_source_free(source); // closes the file
        // A file that can't be opened at all is the system's failure, not damage.
        if (failure.code == ZIP_ER_NOENT)
            failure.code = ZIP_ER_OPEN;
        return nullptr;
    }
    zip_error_fini(&error);
    // The constructor is private, which rules out std::make_unique. `identity` is set here, since
    // no source is created without it.
    return std::unique_ptr<ZipArchive>(new ZipArchive(archive, file, *identity));
}

std::unique_ptr<ZipArchive> ZipArchive::reopen(const std::filesystem::path& path,
                                               ZipFailure& failure) const
{
    auto archive = open(path, failure);
    // The new handle must show the identity first recorded, and the check of the old handle and
    // the path comes after the opening, so a change made meanwhile is noticed too.
    if (archive && !(archive->identity_ == identity_ && unchanged(path))) {
        failure = ZipFailure{ZIP_ER_CHANGED, "the document changed while it was read", true};
        return nullptr;
    }
    return archive;
}

bool ZipArchive::unchanged(const std::filesystem::path& path) const
{
    // The handle shows a change made in place, the path shows a replacement by another file;
    // either one alone would miss a case.
    return platform::identity_of(file_) == identity_ && platform::identity_of(path) == identity_;
}

std::uint64_t ZipArchive::entry_count() const
{
    // A negative count becomes 0, since the cast would otherwise turn -1 into a huge number of
    // entries.
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<ZipArchive::Entry> ZipArchive::entry(std::uint64_t index, ZipFailure& failure) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Without the raw flag libzip may convert the name to UTF-8, and the stored bytes would be
    // lost.
    const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    // The second call is skipped when the first fails, so the archive's error is that of the call
    // that failed.
    if (!raw || zip_stat_index(archive_, index, 0, &stat) != 0) {
        failure = failure_from(zip_get_error(archive_));
        return std::nullopt;
    }
    Entry entry;
    entry.raw_name = raw;
    // A size the directory does not give reads as 0 here, just like an empty entry; storage()
    // refuses such an entry instead.
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    return entry;
}

std::unique_ptr<ZipArchive::Reader> ZipArchive::open_entry(std::uint64_t index,
                                                           ZipFailure& failure) const
{
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) {
        failure = failure_from(zip_get_error(archive_));
        return nullptr;
    }
    return std::unique_ptr<Reader>(new Reader(file));
}

std::optional<ZipArchive::Storage> ZipArchive::storage(std::uint64_t index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    // All five bits must be set, since one unknown value would leave the caller with a meaningless
    // size, method or checksum.
    if (zip_stat_index(archive_, index, 0, &stat) != 0 || (stat.valid & needed) != needed)
        return std::nullopt;
    Storage storage;
    storage.method = stat.comp_method;
    storage.encrypted = stat.encryption_method != ZIP_EM_NONE;
    storage.compressed_size = stat.comp_size;
    storage.size = stat.size;
    storage.crc = stat.crc;
    return storage;
}

std::unique_ptr<ZipArchive::Reader> ZipArchive::open_stored_bytes(std::uint64_t index,
                                                                  ZipFailure& failure) const
{
    // With this flag libzip neither decompresses nor compares the CRC-32, so
    // WholeEntryReader::read checks the length and the checksum itself.
    zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED);
    if (!file) {
        failure = failure_from(zip_get_error(archive_));
        return nullptr;
    }
    return std::unique_ptr<Reader>(new Reader(file));
}

} // namespace pixelsieve::engine
