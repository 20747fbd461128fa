/*
 * Keeps one entry for each picture reported to it, finds repeats by content or by object number,
 * and later describes the files left on disk. admit and admit_file hash the bytes and pass them to
 * add; admit_object_again recognises an object already entered without needing its bytes. A repeat
 * gets an entry that points by index to the written picture it stands for. finish, called once
 * files and conversions are done, fills in file names, formats, hashes and sizes, which records
 * then copies out. The entries, both lookup tables and the skip count are shared under one mutex.
 */
#include "engine/PictureLedger.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <QByteArray>
#include <QCryptographicHash>

#include "engine/FileNames.h"
#include "engine/PictureHeader.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

// Enough for a JPEG's frame header behind its EXIF and ICC segments.
constexpr std::size_t kHeaderBytes = std::size_t{256} << 10;

std::string hex(const QByteArray& digest)
{
    const QByteArray text = digest.toHex();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

// The first bytes of `file`, for its header; empty when it can't be read.
std::string file_head(const fs::path& file)
{
    std::ifstream in(platform::long_path(file), std::ios::binary);
    std::string head(kHeaderBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // gcount is 0 when the file did not open, so the result is then empty; a shorter file gives
    // just its own bytes.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// Fills in from `header` what `facts` does not know.
void complete(PictureFacts& facts, const PictureHeader& header)
{
    // Width and height are replaced as a pair, so the two never come from different sources: 0 x
    // 600 with a header of 800 x 600 becomes 800 x 600.
    if (facts.width <= 0 || facts.height <= 0) {
        facts.width = header.width;
        facts.height = header.height;
    }
    if (facts.color_space.empty())
        facts.color_space = header.color_space;
    if (facts.bits_per_component <= 0)
        facts.bits_per_component = header.bits_per_component;
}

std::string format_of(const std::string& name)
{
    const std::string extension = to_lower(last_extension(name));
    // The empty case is caught first because substr(1) on an empty string throws.
    return extension.empty() ? std::string() : extension.substr(1);
}

bool is_file(const fs::path& path)
{
    std::error_code error;
    // A link does not count as a file, and a path whose status can't be read gives false.
    return fs::is_regular_file(fs::symlink_status(platform::long_path(path), error));
}

} // namespace

std::string sha256_hex(std::string_view bytes)
{
    return hex(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256));
}

// Hashes the file in pieces of 1 MiB, so its size does not decide the memory used. `size` counts
// the bytes read so far, even when a read error makes the result empty.
std::optional<std::string> file_sha256_hex(const fs::path& file, std::uint64_t& size)
{
    size = 0;
    std::ifstream in(platform::long_path(file), std::ios::binary);
    if (!in)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::string piece(std::size_t{1} << 20, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last, short read sets the stream's fail state but still delivers bytes, so the count
        // decides, not the state: 2.5 MiB come as 1, 1 and 0.5 MiB.
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        hash.addData(QByteArrayView(piece.data(), static_cast<qsizetype>(got)));
        size += static_cast<std::uint64_t>(got);
    }
    // Reaching the end sets eof and fail, but only a real read error sets bad.
    if (in.bad())
        return std::nullopt;
    return hex(hash.result());
}

PictureLedger::PictureLedger(PictureOptions options) : options_(options) {}

// Expects mutex_ to be held by the caller. Returns the name of the earlier picture when `digest`
// is known, or nothing when the picture is new. An empty digest means it was not computed or the
// file could not be read; such a picture is entered as new and never matched by content.
std::optional<std::string> PictureLedger::add(std::string name, const std::string& digest,
                                              std::string_view header_bytes, PictureOrigin origin,
                                              PictureFacts facts)
{
    if (!digest.empty()) {
        if (const auto found = by_digest_.find(digest); found != by_digest_.end()) {
            Entry entry;
            entry.extracted = std::move(name);
            entry.record.origin = std::move(origin);
            entry.record.facts = std::move(facts);
            // by_digest_ holds only pictures entered as new, so this index leads straight to a
            // written one. With a.png as entry 0, an identical b.png becomes entry 1 standing for
            // 0, and "a.png" is returned.
            entry.stands_for = found->second;
            // The size before push_back is the index this entry is about to get. Entries are only
            // ever appended, so stored indexes stay valid.
            if (entry.record.origin.object > 0)
                by_object_.emplace(entry.record.origin.object, entries_.size());
            entries_.push_back(std::move(entry));
            ++skipped_;
            return entries_[found->second].extracted;
        }
    }
    Entry entry;
    if (options_.keep_records)
        complete(facts, read_picture_header(header_bytes));
    entry.extracted = std::move(name);
    entry.record.origin = std::move(origin);
    entry.record.facts = std::move(facts);
    if (!digest.empty())
        by_digest_.emplace(digest, entries_.size());
    if (entry.record.origin.object > 0)
        by_object_.emplace(entry.record.origin.object, entries_.size());
    entries_.push_back(std::move(entry));
    return std::nullopt;
}

std::optional<std::string> PictureLedger::admit(std::string name, std::string_view bytes,
                                                PictureOrigin origin, PictureFacts facts)
{
    // Hashing is done before the lock is taken, so threads do not wait for each other's hashes.
    const std::string digest = options_.skip_duplicates ? sha256_hex(bytes) : std::string();
    std::lock_guard lock(mutex_);
    return add(std::move(name), digest, bytes.substr(0, kHeaderBytes), std::move(origin),
               std::move(facts));
}

std::optional<std::string> PictureLedger::admit_file(std::string name, const fs::path& file,
                                                     PictureOrigin origin, PictureFacts facts)
{
    std::string digest;
    if (options_.skip_duplicates) {
        std::uint64_t size = 0;
        digest = file_sha256_hex(file, size).value_or(std::string());
    }
    const std::string head = options_.keep_records ? file_head(file) : std::string();
    std::lock_guard lock(mutex_);
    return add(std::move(name), digest, head, std::move(origin), std::move(facts));
}

std::optional<std::string> PictureLedger::admit_object_again(std::string name, PictureOrigin origin)
{
    if (!options_.skip_duplicates || origin.object <= 0)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = by_object_.find(origin.object);
    if (found == by_object_.end())
        return std::nullopt;
    // The object's entry may itself be a repeat. If object 7 is entry 3 standing for 1, the new
    // entry must stand for 1, so that no chain of repeats arises.
    const std::size_t written = entries_[found->second].stands_for.value_or(found->second);
    Entry entry;
    entry.extracted = std::move(name);
    entry.record.origin = std::move(origin);
    entry.record.facts = entries_[written].record.facts;
    entry.stands_for = written;
    entries_.push_back(std::move(entry));
    ++skipped_;
    return entries_[written].extracted;
}

// Object numbers met before count as new after this, while by_digest_ stays, so equal content is
// still recognised.
void PictureLedger::forget_objects()
{
    std::lock_guard lock(mutex_);
    by_object_.clear();
}

void PictureLedger::expect_conversion(const std::string& name, std::string target)
{
    std::lock_guard lock(mutex_);
    // Searches from the newest entry, so a name used twice gets the target on its latest picture.
    // Repeats are passed over; with no match nothing changes.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
        if (!entry->stands_for && entry->extracted == name) {
            entry->target = std::move(target);
            return;
        }
}

// Works in two passes: first the written pictures are described from disk, then the repeats copy
// from them. The lock is held throughout, file reading included.
void PictureLedger::finish(const fs::path& folder)
{
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.stands_for)
            continue;
        // A conversion that failed leaves the file as extracted; one that worked, its target.
        std::string file = entry.extracted;
        if (!entry.target.empty() && !is_file(folder / platform::from_utf8(file)) &&
            is_file(folder / platform::from_utf8(entry.target)))
            file = entry.target;
        const fs::path path = folder / platform::from_utf8(file);
        PictureRecord& record = entry.record;
        record.file = file;
        record.format = format_of(file);
        // Hashed anew, since a conversion changes the bytes that were hashed on admission. An
        // unreadable file gets an empty hash.
        record.sha256 = file_sha256_hex(path, record.size).value_or(std::string());
        if (record.facts.width <= 0 || record.facts.height <= 0) {
            // Only the size is taken from the file through `told`; colour space and bit depth stay
            // as recorded.
            PictureFacts told;
            complete(told, read_picture_header(file_head(path)));
            record.facts.width = told.width;
            record.facts.height = told.height;
        }
    }
    for (Entry& entry : entries_) {
        if (!entry.stands_for)
            continue;
        const PictureRecord& standing = entries_[*entry.stands_for].record;
        PictureRecord& record = entry.record;
        // A repeat has no file of its own; duplicate_of names the one that stands for it, after
        // any conversion.
        record.file.clear();
        record.duplicate_of = standing.file;
        record.format = standing.format;
        record.sha256 = standing.sha256;
        record.size = standing.size;
        if (record.facts.width <= 0 || record.facts.height <= 0) {
            record.facts.width = standing.facts.width;
            record.facts.height = standing.facts.height;
        }
    }
}

std::size_t PictureLedger::skipped() const
{
    std::lock_guard lock(mutex_);
    return skipped_;
}

std::vector<PictureRecord> PictureLedger::records() const
{
    std::lock_guard lock(mutex_);
    std::vector<PictureRecord> records;
    records.reserve(entries_.size());
    for (const Entry& entry : entries_)
        records.push_back(entry.record);
    return records;
}

} // namespace pixelsieve::engine
