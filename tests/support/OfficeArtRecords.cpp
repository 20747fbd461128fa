/*
 * Builds Office drawing records from the inside out, since each record header states the length of
 * a finished body. Pictures become BLIPs, BLIPs go into store entries, and those go into a drawing
 * group or behind an inline picture header. The last three functions place these bytes in the
 * streams of a .doc, .xls or .ppt and return an unbuilt CompoundFileBuilder, so a test can still
 * add streams before calling build().
 */
#include "tests/support/OfficeArtRecords.h"

#include <stdexcept>

#include <zlib.h>

namespace pixelsieve::test {

namespace {

std::string deflated(const std::string& data)
{
    // Starts as the upper bound for the output; compress() then overwrites it with the real
    // length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

std::string uid(char fill)
{
    return std::string(16, fill);
}

} // namespace

std::string officeart_record(std::uint16_t version, std::uint16_t instance, std::uint16_t type,
                             const std::string& body)
{
    std::string record;
    // The version takes the low 4 bits and the instance the upper 12: version 2 with instance 6
    // gives 0x0062.
    append16(record, static_cast<std::uint16_t>((instance << 4) | (version & 0xF)));
    append16(record, type);
    append32(record, static_cast<std::uint32_t>(body.size()));
    return record + body;
}

std::uint16_t single_uid_instance(std::uint16_t blip_type)
{
    switch (blip_type) {
    case blip_emf:
        return 0x3D4;
    case blip_wmf:
        return 0x216;
    case blip_pict:
        return 0x542;
    case blip_jpeg:
        return 0x46A;
    case blip_png:
        return 0x6E0;
    case blip_dib:
        return 0x7A8;
    default:
        return 0x6E4; // TIFF
    }
}

std::string bitmap_blip(std::uint16_t type, const std::string& data, bool two_uids)
{
    std::string body = uid('U') + (two_uids ? uid('V') : std::string()) + '\xFF' + data;
    // The instance tells readers how many identifiers to skip: a PNG has 0x6E0 with one and 0x6E1
    // with two.
    return officeart_record(0, single_uid_instance(type) + (two_uids ? 1 : 0), type, body);
}

std::string metafile_blip(std::uint16_t type, const std::string& data, bool compress)
{
    const std::string stored = compress ? deflated(data) : data;
    std::string header;
    append32(header, static_cast<std::uint32_t>(data.size()));
    // These six fields take 24 bytes, which puts the saved size 28 bytes after the inflated size,
    // as metafile_saved_size_at expects.
    for (const std::uint32_t value : {0u, 0u, 2540u, 2540u, 914400u, 914400u})
        append32(header, value);
    append32(header, static_cast<std::uint32_t>(stored.size()));
    // Adds a single char, so the zero byte is really stored; a "\x00" literal would append
    // nothing.
    header += compress ? '\x00' : '\xFE';
    header += '\xFE';
    return officeart_record(0, single_uid_instance(type), type, uid('M') + header + stored);
}

std::string store_entry(const std::string& blip, std::uint32_t delay_offset,
                        std::uint32_t delay_size)
{
    std::string body;
    body += '\x06'; // PNG, whatever the BLIP holds: readers go by the BLIP
    body += '\x06';
    body += uid('S');
    append16(body, 0xFF);
    // With an embedded BLIP the size is that of its whole record, header included, and the delay
    // arguments are ignored.
    append32(body, blip.empty() ? delay_size : static_cast<std::uint32_t>(blip.size()));
    append32(body, 1);
    append32(body, blip.empty() ? delay_offset : 0);
    body += std::string(4, '\0'); // unused, name length 0, unused, unused
    return officeart_record(2, 6, 0xF007, body + blip);
}

std::string drawing_group(const std::vector<std::string>& entries)
{
    std::string fdgg;
    append32(fdgg, 1024);
    append32(fdgg, 1);
    append32(fdgg, 0);
    append32(fdgg, 0);
    std::string store;
    for (const std::string& entry : entries)
        store += entry;
    // The store's instance field holds the number of entries.
    return officeart_record(
        0xF, 0, 0xF000,
        officeart_record(0, 0, 0xF006, fdgg) +
            officeart_record(0xF, static_cast<std::uint16_t>(entries.size()), 0xF001, store));
}

namespace {

constexpr std::size_t kPicfSize = 0x44;
const std::string kShape = officeart_record(0xF, 0, 0xF004, std::string(24, '\0'));

std::string inline_picture(const std::string& entries)
{
    std::string picture(kPicfSize, '\0');
    // The length covers the header, the shape and the entries: 68 + 32 + 40 = 140 for 40 bytes of
    // entries. The next picture starts right there.
    put32(picture, 0, static_cast<std::uint32_t>(kPicfSize + kShape.size() + entries.size()));
    put16(picture, 4, kPicfSize);
    put16(picture, 6, 0x0064);
    return picture + kShape + entries;
}

} // namespace

std::uint32_t word_inline_offset(const WordParts& parts, std::size_t index)
{
    // Sums the pictures before `index`, which may be at most the number of inline pictures.
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < index; ++i)
        offset += static_cast<std::uint32_t>(inline_picture(parts.inline_pictures[i]).size());
    return offset;
}

CompoundFileBuilder word_document(const WordParts& parts, int sector_shift)
{
    std::string data;
    for (const std::string& entries : parts.inline_pictures)
        data += inline_picture(entries);

    // One page of character properties: a run per picture, each with its Data offset.
    std::string fkp(512, '\0');
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < parts.inline_pictures.size(); ++i)
        offsets.push_back(word_inline_offset(parts, i));
    if (parts.repeat_first_inline && !offsets.empty())
        offsets.push_back(offsets.front());
    // Counted after the repeated run and before the field marks, because it later decides which
    // character each run gets.
    const std::size_t pictures = offsets.size();
    offsets.insert(offsets.end(), parts.field_marks, 0);
    const std::size_t runs = offsets.size();
    std::size_t properties = 511;
    // The runs' text: one picture character each, in the header's spare room.
    constexpr std::uint32_t text_at = 0x3A0;
    // Writes one position more than there are runs, as each run ends where the next begins.
    for (std::size_t run = 0; run <= runs; ++run)
        put32(fkp, 4 * run, static_cast<std::uint32_t>(text_at + run));
    for (std::size_t run = 0; run < runs; ++run) {
        std::string grpprl;
        append16(grpprl, 0x0855); // fSpec
        grpprl += '\x01';
        append16(grpprl, 0x6A03); // the picture's place in the Data stream
        append32(grpprl, offsets[run]);
        // Properties are stacked downwards from the end while positions and offsets grow from the
        // front; up to 33 runs fit. The place must be even because it is stored halved in one
        // byte. Each list is 9 bytes plus its length byte, so the first goes to (511 - 9 - 1)
        // rounded down to 500, stored as 250, and the next to 490.
        properties = (properties - grpprl.size() - 1) & ~std::size_t{1};
        fkp[properties] = static_cast<char>(grpprl.size());
        fkp.replace(properties + 1, grpprl.size(), grpprl);
        fkp[(runs + 1) * 4 + run] = static_cast<char>(properties / 2);
    }
    fkp[511] = static_cast<char>(runs);

    std::string table;
    const std::uint32_t plc_at = 0;
    append32(table, 0);
    append32(table, 0x1000);
    append32(table, 2); // the page's number: at 2 * 512 of WordDocument
    const auto plc_length = static_cast<std::uint32_t>(table.size());
    const auto drawing_at = static_cast<std::uint32_t>(table.size());
    table += parts.drawing_group;

    std::string word(1024, '\0');
    put16(word, 0, 0xA5EC);
    put16(word, 2, parts.fib_version);
    put16(word, 0x0A, static_cast<std::uint16_t>(0x0200 | (parts.encrypted ? 0x0100 : 0)));
    // Walks the header's counted blocks: 32 + 2 + 28 = 62, then 62 + 2 + 88 = 152, so the pairs
    // start at 154. The 0x5D pairs of 8 bytes end at 898, below the run text at 0x3A0 (928).
    std::size_t at = 32;
    put16(word, at, 14); // fibRgW
    at += 2 + 28;
    put16(word, at, 22); // fibRgLw
    at += 2 + 88;
    put16(word, at, 0x5D); // pairs of offsets and lengths
    at += 2;
    put32(word, at + 24 * 4, plc_at);
    put32(word, at + 25 * 4, runs == 0 ? 0 : plc_length);
    put32(word, at + 100 * 4, drawing_at);
    put32(word, at + 101 * 4, static_cast<std::uint32_t>(parts.drawing_group.size()));
    for (std::size_t run = 0; run < runs; ++run)
        word[text_at + run] = run < pictures ? '\x01' : '\x13';
    // The first 1024 bytes are full, so the page lands at 2 * 512 as the table says, and the delay
    // data follows at 1536, which is word_delay_offset.
    word += fkp;
    word += parts.delay;

    CompoundFileBuilder builder(sector_shift);
    builder.stream("WordDocument", word).stream("1Table", table);
    if (!data.empty())
        builder.stream("Data", data);
    return builder;
}

CompoundFileBuilder workbook(const std::string& drawing_group, std::size_t piece, bool encrypted)
{
    std::string book;
    const auto record = [&book](std::uint16_t type, const std::string& body) {
        append16(book, type);
        append16(book, static_cast<std::uint16_t>(body.size()));
        book += body;
    };
    record(0x0809, std::string(16, '\0'));
    if (encrypted)
        record(0x002F, std::string(54, '\0'));
    // `piece` must be above zero for the loop to advance, and must fit the 16-bit record length.
    // 20000 bytes at 8224 give one 0x00EB record of 8224 bytes, then 0x003C records of 8224 and
    // 3552.
    for (std::size_t at = 0; at < drawing_group.size(); at += piece)
        record(at == 0 ? 0x00EB : 0x003C, drawing_group.substr(at, piece));
    record(0x000A, "");
    // A sheet's own drawing follows, with Continue records that aren't the group's.
    record(0x0809, std::string(16, '\0'));
    record(0x00EC, std::string(8, 'D'));
    record(0x003C, std::string(8, 'C'));
    record(0x000A, "");
    // stream() returns an lvalue reference, so without the move the temporary builder would be
    // copied.
    return std::move(CompoundFileBuilder().stream("Workbook", book));
}

CompoundFileBuilder presentation(const std::string& pictures, bool has_pictures, bool encrypted)
{
    CompoundFileBuilder builder;
    builder.stream("PowerPoint Document", std::string(64, 'P'));
    // Empty `pictures` still makes a stream, of zero length, which differs from leaving it out.
    if (has_pictures)
        builder.stream("Pictures", pictures);
    if (encrypted)
        builder.stream("EncryptedSummary", std::string(32, 'E'));
    return builder;
}

} // namespace pixelsieve::test
