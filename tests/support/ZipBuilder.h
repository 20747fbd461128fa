#pragma once
// Small ZIP packages for tests, written with libzip, and byte-level damage to them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pixelsieve::test {

class ZipBuilder {
  public:
    enum class Method { Deflate, Store };

    // A file entry; `name` bytes are stored as given (UTF-8 gets the UTF-8 flag).
    ZipBuilder& file(std::string name, std::string data, Method method = Method::Deflate);
    // A file entry whose name bytes are stored without the UTF-8 flag (e.g. CP932).
    ZipBuilder& raw_name_file(std::string name_bytes, std::string data);
    // A folder entry; `name` should end with "/".
    ZipBuilder& folder(std::string name);
    // An entry with Unix symlink attributes whose data is the link target.
    ZipBuilder& symlink(std::string name, std::string target);
    // An entry encrypted with AES-256 under `password`.
    ZipBuilder& encrypted_file(std::string name, std::string data, std::string password);

    // Writes the archive (entries in the order added; names may repeat). Returns false and
    // sets `error` when libzip fails.
    bool write(const std::filesystem::path& path, std::string* error = nullptr) const;

  private:
    enum class Kind { File, RawName, Folder, Symlink, Encrypted };
    struct Entry {
        Kind kind;
        std::string name;
        std::string data;
        Method method = Method::Deflate;
        std::string password;
    };
    std::vector<Entry> entries_;
};

// A minimal valid package: [Content_Types].xml, word/document.xml and the given media files.
ZipBuilder docx_with_media(const std::vector<std::pair<std::string, std::string>>& media);

// One entry as libzip reads it, for reference in assertions.
struct ZipEntryData {
    std::string raw_name; // name bytes as stored
    std::string data;
    bool read_ok = false; // false when libzip reported an error (CRC-32 mismatch, ...)
};
// Every entry of the archive in directory order; nothing when libzip can't open it.
std::optional<std::vector<ZipEntryData>> read_zip_entries(const std::filesystem::path& path);

// Offset of the first occurrence of `needle` in the file, if any.
std::optional<std::size_t> find_in_file(const std::filesystem::path& path,
                                        const std::string& needle);
// Overwrites bytes at `offset`; false when the file is shorter or can't be written.
bool overwrite_in_file(const std::filesystem::path& path, std::size_t offset,
                       const std::string& bytes);
// Sets the compression method of entry `name` in its local and central headers.
bool patch_entry_method(const std::filesystem::path& path, const std::string& name,
                        std::uint16_t method);
// Sets the declared uncompressed size of entry `name` in its local and central headers.
bool patch_entry_size(const std::filesystem::path& path, const std::string& name,
                      std::uint32_t size);

// Sets where the central directory says entry `name`'s local header starts.
bool patch_entry_local_offset(const std::filesystem::path& path, const std::string& name,
                              std::uint32_t offset);

} // namespace pixelsieve::test
