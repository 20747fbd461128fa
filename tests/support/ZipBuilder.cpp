/*
 * Builds small ZIP archives through libzip, reads them back, and damages finished ones at byte
 * level. The entry methods only queue descriptions; write() turns that queue into an archive in
 * one pass and leaves the builder unchanged, so it can be written again. The patch functions share
 * patch_headers, which finds an entry by signature and name in the raw bytes and saves the whole
 * file again, so they need an archive that is already on disk.
 */
#include "tests/support/ZipBuilder.h"

#include <map>
#include <memory>

#include <zip.h>

#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"

namespace pixelsieve::test {

namespace {

struct ZipDeleter {
    // zip_discard closes the handle without saving, so an early return in write() drops the
    // pending entries.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Low byte first, as ZIP headers store numbers: 0x0102 becomes 02 01. The caller makes sure that
// both bytes lie inside the string.
void put_le16(std::string& bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t le16(const std::string& bytes, std::size_t offset)
{
    // The casts to unsigned char stop bytes from 0x80 up from sign-extending and setting the high
    // bits of the result. Bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Calls `patch(bytes, header_offset, is_central)` for every local and central header of
// entry `name`; true when at least one of each was found and the file was written back.
template <typename Patch>
bool patch_headers(const std::filesystem::path& path, const std::string& name, Patch patch)
{
    std::string bytes = read_bytes(path);
    int local = 0;
    int central = 0;
    // Scanning for signatures instead of following the central directory keeps this working after
    // patch_entry_local_offset has made the directory's offsets wrong.
    for (std::size_t at = bytes.find("PK"); at != std::string::npos;
         at = bytes.find("PK", at + 1)) {
        // A local header has 30 fixed bytes with the name right behind them and the name's length
        // at 26; a central header has 46, with the length at 28. The size test keeps those reads
        // inside the string.
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && at + 30 <= bytes.size()) {
            const std::size_t length = le16(bytes, at + 26);
            // compare() cuts its range off at the end of the string, so the length test also
            // rejects a declared name that would run past the end.
            if (bytes.compare(at + 30, length, name) == 0 && length == name.size()) {
                patch(bytes, at, false);
                ++local;
            }
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && at + 46 <= bytes.size()) {
            const std::size_t length = le16(bytes, at + 28);
            if (bytes.compare(at + 46, length, name) == 0 && length == name.size()) {
                patch(bytes, at, true);
                ++central;
            }
        }
    }
    // Patches go to the copy in memory first; if either kind of header is missing, the file on
    // disk stays as it was.
    return local > 0 && central > 0 && write_bytes(path, bytes);
}

} // namespace

ZipBuilder& ZipBuilder::file(std::string name, std::string data, Method method)
{
    entries_.push_back({Kind::File, std::move(name), std::move(data), method, {}});
    return *this;
}

ZipBuilder& ZipBuilder::raw_name_file(std::string name_bytes, std::string data)
{
    entries_.push_back(
        {Kind::RawName, std::move(name_bytes), std::move(data), Method::Deflate, {}});
    return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name)
{
    entries_.push_back({Kind::Folder, std::move(name), {}, Method::Store, {}});
    return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target)
{
    entries_.push_back({Kind::Symlink, std::move(name), std::move(target), Method::Store, {}});
    return *this;
}

ZipBuilder& ZipBuilder::encrypted_file(std::string name, std::string data, std::string password)
{
    entries_.push_back(
        {Kind::Encrypted, std::move(name), std::move(data), Method::Deflate, std::move(password)});
    return *this;
}

bool ZipBuilder::write(const std::filesystem::path& path, std::string* error) const
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // ZIP_EXCL makes zip_open fail on an existing file, so an old one is removed first. A failed
    // removal needs no handling here because zip_open then reports the problem.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    int code = 0;
    std::unique_ptr<zip_t, ZipDeleter> archive(
        zip_open(platform::to_utf8(path).c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!archive)
        return fail("zip_open failed: " + std::to_string(code));

    // libzip refuses a repeated name, so repeats get a same-length stand-in that is patched
    // back after writing.
    std::map<std::string, int> seen;
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& entry : entries_) {
        std::string name = entry.name;
        // The first use of a name keeps it; later ones get a numbered tag over their last
        // characters. Three entries "a/b.png" are added as "a/b.png", "a/b.~0~" and "a/b.~1~". A
        // name shorter than its tag can't be repeated.
        if (seen[entry.name]++ > 0) {
            std::string stand_in = name;
            const std::string tag = "~" + std::to_string(renames.size()) + "~";
            if (stand_in.size() < tag.size())
                return fail("repeated name too short: " + name);
            stand_in.replace(stand_in.size() - tag.size(), tag.size(), tag);
            renames.emplace_back(stand_in, name);
            name = stand_in;
        }
        zip_int64_t index = -1;
        if (entry.kind == Kind::Folder) {
            index = zip_dir_add(archive.get(), name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            // With the last argument 0, libzip neither copies nor frees the buffer and reads it as
            // late as zip_close. That is why `entry` must be a reference into entries_, not a copy
            // local to the loop.
            zip_source_t* source =
                zip_source_buffer(archive.get(), entry.data.data(), entry.data.size(), 0);
            if (!source)
                return fail(zip_strerror(archive.get()));
            const zip_flags_t flags =
                entry.kind == Kind::RawName ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_GUESS;
            index = zip_file_add(archive.get(), name.c_str(), source, flags);
            if (index < 0) {
                // zip_file_add takes over the source only when it succeeds, so it is freed here
                // and nowhere after.
                zip_source_free(source);
                return fail(zip_strerror(archive.get()));
            }
            const auto u = static_cast<zip_uint64_t>(index);
            const bool store = entry.method == Method::Store;
            if (zip_set_file_compression(archive.get(), u, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                         0) != 0)
                return fail(zip_strerror(archive.get()));
            // The upper 16 bits of the external attributes hold the Unix mode: 0120000 marks a
            // symlink and 0777 its permissions.
            if (entry.kind == Kind::Symlink &&
                zip_file_set_external_attributes(archive.get(), u, 0, ZIP_OPSYS_UNIX,
                                                 0120777u << 16) != 0)
                return fail(zip_strerror(archive.get()));
            if (entry.kind == Kind::Encrypted &&
                zip_file_set_encryption(archive.get(), u, ZIP_EM_AES_256, entry.password.c_str()) !=
                    0)
                return fail(zip_strerror(archive.get()));
        }
        if (index < 0)
            return fail(zip_strerror(archive.get()));
    }
    if (zip_close(archive.get()) != 0)
        return fail(zip_strerror(archive.get()));
    // A successful zip_close has already freed the handle; without release() the deleter would
    // discard it a second time. After a failed close the handle is still open and the deleter has
    // to run.
    archive.release();

    if (!renames.empty()) {
        std::string bytes = read_bytes(path);
        for (const auto& [stand_in, name] : renames)
            for (std::size_t at = bytes.find(stand_in); at != std::string::npos;
                 at = bytes.find(stand_in, at + 1))
                bytes.replace(at, stand_in.size(), name);
        if (!write_bytes(path, bytes))
            return fail("can't rewrite " + platform::to_utf8(path));
    }
    return true;
}

ZipBuilder docx_with_media(const std::vector<std::pair<std::string, std::string>>& media)
{
    ZipBuilder builder;
    builder.file("[Content_Types].xml",
                 "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                 "package/2006/content-types\"/>");
    builder.file("word/document.xml", "<?xml version=\"1.0\"?><w:document/>");
    // Stored media keeps its bytes uncompressed in the package, so find_in_file can locate them
    // for overwriting.
    for (const auto& [name, data] : media)
        builder.file("word/media/" + name, data, ZipBuilder::Method::Store);
    return builder;
}

std::optional<std::vector<ZipEntryData>> read_zip_entries(const std::filesystem::path& path)
{
    int code = 0;
    std::unique_ptr<zip_t, ZipDeleter> archive(
        zip_open(platform::to_utf8(path).c_str(), ZIP_RDONLY, &code));
    if (!archive)
        return std::nullopt;
    std::vector<ZipEntryData> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ZipEntryData entry;
        const auto index = static_cast<zip_uint64_t>(i);
        if (const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW))
            entry.raw_name = name;
        // An entry that can't be opened, such as an encrypted one without its password, is still
        // listed, with empty data and read_ok false, so positions match the directory.
        if (zip_file_t* file = zip_fopen_index(archive.get(), index, 0)) {
            char buffer[65536];
            zip_int64_t n = 0;
            while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
                entry.data.append(buffer, static_cast<std::size_t>(n));
            // zip_fread ends with 0 at the end of the data and with a negative value on an error;
            // what was read before the error stays in `data`.
            entry.read_ok = n == 0;
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::size_t> find_in_file(const std::filesystem::path& path,
                                        const std::string& needle)
{
    const std::string bytes = read_bytes(path);
    const std::size_t at = bytes.find(needle);
    if (at == std::string::npos)
        return std::nullopt;
    return at;
}

bool overwrite_in_file(const std::filesystem::path& path, std::size_t offset,
                       const std::string& bytes)
{
    std::string content = read_bytes(path);
    // The range may end exactly at the end of the file but not beyond it, so the file's size never
    // changes.
    if (offset + bytes.size() > content.size())
        return false;
    content.replace(offset, bytes.size(), bytes);
    return write_bytes(path, content);
}

bool patch_entry_method(const std::filesystem::path& path, const std::string& name,
                        std::uint16_t method)
{
    return patch_headers(path, name, [&](std::string& bytes, std::size_t at, bool central) {
        // The central header has an extra two-byte version field near its start, so the method
        // sits at 10 there and at 8 in the local header. The entry's data keeps its old encoding.
        put_le16(bytes, at + (central ? 10 : 8), method);
    });
}

bool patch_entry_size(const std::filesystem::path& path, const std::string& name,
                      std::uint32_t size)
{
    return patch_headers(path, name, [&](std::string& bytes, std::size_t at, bool central) {
        // Only the uncompressed size changes; the compressed size in the four bytes before it
        // stays correct.
        put_le32(bytes, at + (central ? 24 : 22), size);
    });
}

bool patch_entry_local_offset(const std::filesystem::path& path, const std::string& name,
                              std::uint32_t offset)
{
    // Only the central header holds the offset; a local header counts as found untouched.
    return patch_headers(path, name, [&](std::string& bytes, std::size_t at, bool central) {
        if (central)
            put_le32(bytes, at + 42, offset);
    });
}

} // namespace pixelsieve::test
