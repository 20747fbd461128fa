#pragma once
// OfficeArt records (the drawings of .doc, .xls and .ppt) and the streams of the three binary
// Office formats that hold them, made in memory for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/CompoundFileBuilder.h"

namespace pixelsieve::test {

// A record: its header (version, instance, type, length) and `body`.
std::string officeart_record(std::uint16_t version, std::uint16_t instance, std::uint16_t type,
                             const std::string& body);

// BLIP record types and the instances that mean one identifier (the next odd value: two).
inline constexpr std::uint16_t blip_emf = 0xF01A, blip_wmf = 0xF01B, blip_pict = 0xF01C,
                               blip_jpeg = 0xF01D, blip_png = 0xF01E, blip_dib = 0xF01F,
                               blip_tiff = 0xF029;
std::uint16_t single_uid_instance(std::uint16_t blip_type);

// A bitmap BLIP (JPEG, PNG, DIB, TIFF): identifiers, tag, then `data`.
std::string bitmap_blip(std::uint16_t type, const std::string& data, bool two_uids = false);

// Where a metafile BLIP's header fields lie, from the record's start.
inline constexpr std::size_t metafile_inflated_size_at = 8 + 16;
inline constexpr std::size_t metafile_saved_size_at = 8 + 16 + 28;
// A metafile BLIP (EMF, WMF, PICT) of `data`, deflated (zlib) unless `compress` is false.
std::string metafile_blip(std::uint16_t type, const std::string& data, bool compress = true);

// A store entry (FBSE) holding `blip`, or, with `blip` empty, pointing at `delay_offset`.
std::string store_entry(const std::string& blip, std::uint32_t delay_offset = 0xFFFFFFFF,
                        std::uint32_t delay_size = 0);

// A drawing group container whose BLIP store holds `entries` (store entries), in order.
std::string drawing_group(const std::vector<std::string>& entries);

// A .doc: the WordDocument, 1Table and Data streams.
struct WordParts {
    // Each inline picture: the store entries after its picture header and shape.
    std::vector<std::string> inline_pictures;
    bool repeat_first_inline = false; // a second run at the first picture's offset
    // Runs of field marks (0x13) that carry a picture location of 0, as LibreOffice writes.
    std::size_t field_marks = 0;
    std::string drawing_group; // the floating pictures' store; may be empty
    std::string delay;         // at word_delay_offset of WordDocument
    std::uint16_t fib_version = 0x00C1;
    bool encrypted = false;
};
inline constexpr std::uint32_t word_delay_offset = 1536;
// Offset in the Data stream of inline picture `index`, as word_document lays them out.
std::uint32_t word_inline_offset(const WordParts& parts, std::size_t index);
CompoundFileBuilder word_document(const WordParts& parts, int sector_shift = 9);

// A .xls: a Workbook stream whose drawing group is cut into records of at most `piece`
// bytes (MsoDrawingGroup, then Continue), preceded by FilePass when `encrypted`.
CompoundFileBuilder workbook(const std::string& drawing_group, std::size_t piece = 8224,
                             bool encrypted = false);

// A .ppt: PowerPoint Document, the Pictures stream (left out when `has_pictures` is false),
// and EncryptedSummary when `encrypted`.
CompoundFileBuilder presentation(const std::string& pictures, bool has_pictures = true,
                                 bool encrypted = false);

} // namespace pixelsieve::test
