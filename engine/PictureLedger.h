#pragma once
// The pictures of one document as its extractor writes them: which bytes were written
// already (so that equal pictures are written once when asked), where each came from, and,
// once the conversions are done, the file that holds it with its size and SHA-256.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pixelsieve::engine {

// Where a page draws a picture, in points from the page's top left corner.
struct PicturePlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PicturePlacement&) const = default;
};

// Where a picture came from in its document; what a reader doesn't know stays empty or 0.
struct PictureOrigin {
    std::string part; // package part name, "word/media/image1.png"
    int page = 0;     // page number from 1
    int object = 0;   // PDF object number
    int picture = 0;  // place in the document's picture store, from 1 (.doc, .xls, .ppt)
    std::vector<PicturePlacement> placements; // where its page draws it, when told
    bool operator==(const PictureOrigin&) const = default;
};

// What is known of a picture's pixels in the document; 0 or empty where nothing is known.
struct PictureFacts {
    int width = 0;
    int height = 0;
    std::string color_space;
    int bits_per_component = 0;
    bool mask_applied = false;
    bool operator==(const PictureFacts&) const = default;
};

// One picture, as the manifest lists it.
struct PictureRecord {
    // The file that holds it, relative to the output folder ("/" between folders); empty for
    // a duplicate that was not written.
    std::string file;
    // For a duplicate not written: the file that stands for it.
    std::string duplicate_of;
    PictureOrigin origin;
    std::string format; // of the file: its extension in lower case, without the dot
    PictureFacts facts;
    std::string sha256; // of the file, lower-case hex; empty when it could not be read
    std::uint64_t size = 0;
    bool operator==(const PictureRecord&) const = default;
};

struct PictureOptions {
    bool skip_duplicates = false; // a picture whose bytes were written already is not again
    bool keep_records = false;    // records() is wanted
};

class PictureLedger {
  public:
    explicit PictureLedger(PictureOptions options);

    const PictureOptions& options() const { return options_; }

    // A picture about to be written as `name` (relative to the output folder) with `bytes`,
    // as extracted (before any conversion). When duplicates are skipped and equal bytes were
    // admitted already, returns the name of that picture and the caller writes nothing; else
    // nothing. Safe from any thread. Throws only std::bad_alloc.
    std::optional<std::string> admit(std::string name, std::string_view bytes, PictureOrigin origin,
                                     PictureFacts facts = {});
    // The same for a picture already written to `file` (read back for its bytes); for a
    // duplicate the caller removes the file. A file that can't be read is admitted as new.
    std::optional<std::string> admit_file(std::string name, const std::filesystem::path& file,
                                          PictureOrigin origin, PictureFacts facts = {});
    // A PDF image object met again (on another page): when duplicates are skipped and the
    // object was admitted already, records it as a duplicate and returns the name that stands
    // for it (the caller neither exports nor writes it); else nothing.
    std::optional<std::string> admit_object_again(std::string name, PictureOrigin origin);

    // Object numbers met so far may mean other objects now (MuPDF repaired the document):
    // admit_object_again knows none of them from here on.
    void forget_objects();

    // `name`'s conversion, should it succeed, leaves `target` (relative) in its place.
    void expect_conversion(const std::string& name, std::string target);

    // After the document's conversions: the files in `folder` that hold the pictures, with
    // their size, SHA-256, format and, where the document told none, the size in pixels from
    // the file's header. Call once, when records are kept. Throws only std::bad_alloc.
    void finish(const std::filesystem::path& folder);

    // How many pictures were not written because equal bytes were.
    std::size_t skipped() const;
    // Every picture in the order admitted; complete after finish().
    std::vector<PictureRecord> records() const;

  private:
    struct Entry {
        PictureRecord record;
        std::string extracted;                 // the name written
        std::string target;                    // the name its conversion leaves, if any
        std::optional<std::size_t> stands_for; // for a duplicate: the entry written
    };
    // Adds an entry with mutex_ held; `digest` is that of the bytes, or empty.
    std::optional<std::string> add(std::string name, const std::string& digest,
                                   std::string_view header_bytes, PictureOrigin origin,
                                   PictureFacts facts);

    const PictureOptions options_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> by_digest_; // written entries
    std::unordered_map<int, std::size_t> by_object_;         // the first entry of each object
    std::size_t skipped_ = 0;
};

// The SHA-256 of `bytes`, lower-case hex.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 of the file at `file`, lower-case hex, read a piece at a time; nothing when it
// can't be read. `size` gets its length.
std::optional<std::string> file_sha256_hex(const std::filesystem::path& file, std::uint64_t& size);

} // namespace pixelsieve::engine
