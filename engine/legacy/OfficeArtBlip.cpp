/*
 * Decodes OfficeArt records into complete picture files and passes them to a sink. The three
 * walkers step through a run of records by each record's total length: store entries go through
 * store_entry, which finds the BLIP inside the entry or in a separate `delay` stream, and
 * decode_blip strips the headers, inflates metafiles and rebuilds BMP headers. Records are views
 * into the caller's bytes, copied only when a picture is made. An empty `damage` beside an empty
 * result means "skip this one"; a reason, from damage or from the sink, ends the walk, though
 * pictures passed on before it stay delivered.
 */
#include "engine/legacy/OfficeArtBlip.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>

#include <zlib.h>

namespace pixelsieve::engine::legacy {

using platform::le16;
using platform::le32;

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint16_t kDrawingGroup = 0xF000;
constexpr std::uint16_t kBlipStore = 0xF001;
constexpr std::uint16_t kStoreEntry = 0xF007;

// `body` points into the bytes that were parsed, so they must outlive the record. `total` is at
// least 8, which is why the walkers that step by it always move forward.
struct Record {
    std::uint16_t instance = 0;
    std::uint16_t type = 0;
    std::string_view body;
    std::size_t total = 0; // header and body
};

// The record at the start of `bytes`, or nothing with `damage` set when its length passes them.
std::optional<Record> record_at(std::string_view bytes, std::string& damage)
{
    if (bytes.size() < kHeaderSize) {
        damage = "OfficeArtのレコードが途中で切れています";
        return std::nullopt;
    }
    // The low four bits are the version, the upper twelve the instance: 0x6E10 gives instance
    // 0x6E1. decode_blip reads the lowest bit of the instance.
    const std::uint16_t ver_instance = le16(bytes.data());
    const std::uint32_t length = le32(bytes.data() + 4);
    // Compared with what is left after the header, not added to it, so a huge length can't wrap
    // around. The size test above keeps the subtraction from going below zero.
    if (length > bytes.size() - kHeaderSize) {
        damage = "OfficeArtのレコードがデータの外まで続くと記されています (" +
                 std::to_string(length) + " バイト)";
        return std::nullopt;
    }
    return Record{static_cast<std::uint16_t>(ver_instance >> 4), le16(bytes.data() + 2),
                  bytes.substr(kHeaderSize, length), kHeaderSize + length};
}

// The extension of a BLIP type, or nothing for a type that holds no picture file.
const char* extension_of(std::uint16_t type)
{
    // Metafile types listed here must also be named in is_metafile, or decode_blip would read them
    // with the shorter bitmap header.
    switch (type) {
    case 0xF01A:
        return "emf";
    case 0xF01B:
        return "wmf";
    case 0xF01C:
        return "pict";
    case 0xF01D:
    case 0xF02A:
        return "jpeg";
    case 0xF01E:
        return "png";
    case 0xF01F:
        return "bmp";
    case 0xF029:
        return "tiff";
    default:
        return nullptr;
    }
}

bool is_metafile(std::uint16_t type)
{
    return type == 0xF01A || type == 0xF01B || type == 0xF01C;
}

// Inflates a zlib stream whole, checksum included, growing as it goes rather than trusting
// the size the header claims, and giving up past `limit` bytes.
std::optional<std::string> inflate_bounded(std::string_view compressed, std::uint64_t limit,
                                           std::string& damage)
{
    // Zeroed fields make zlib use its own allocator. Once inflateInit has succeeded, both the
    // failing and the normal return call inflateEnd to free its state.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        damage = "圧縮データを展開できません";
        return std::nullopt;
    }
    std::string out;
    std::array<char, 64 * 1024> chunk;
    // zlib only reads through next_in; the const_cast is there because its field isn't declared
    // const.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    // Loops until zlib reports the end of the stream, so data that merely runs out is damage and
    // not a short picture. `damage` must be empty on entry, because the loop takes text in it as
    // its signal to stop.
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        // No progress with the input used up means that the stream was cut short. Other codes, a
        // request for a preset dictionary included, count as broken data.
        if (status == Z_BUF_ERROR || (status == Z_OK && produced == 0 && stream.avail_in == 0))
            damage = "メタファイルの圧縮データが途中で切れています";
        else if (status != Z_OK && status != Z_STREAM_END)
            damage = "メタファイルの圧縮データが壊れています";
        else if (produced > limit - out.size())
            damage = "メタファイルが展開すると大きすぎます";
        // Checked before the append, so `out` never grows past `limit` and `limit - out.size()`
        // can't wrap.
        if (!damage.empty()) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk.data(), produced);
    }
    inflateEnd(&stream);
    return out;
}

// A BITMAPFILEHEADER for the DIB `dib`: where its pixels start follows from its header and
// colour table.
std::optional<std::string> bmp_from_dib(std::string_view dib, std::string& damage)
{
    // Twelve bytes are the whole of the smallest header, enough to read the size and the core
    // header's bit count.
    if (dib.size() < 12) {
        damage = "DIBの見出しが途中で切れています";
        return std::nullopt;
    }
    const std::uint32_t header_size = le32(dib.data());
    std::uint64_t table = 0;
    if (header_size == 12) { // BITMAPCOREHEADER: three bytes a colour
        const std::uint16_t bits = le16(dib.data() + 10);
        // With 8 bits this is 256 * 3 = 768 bytes, so the pixels start at 14 + 12 + 768 = 794.
        // Above 8 bits there is no table.
        table = bits <= 8 ? (std::uint64_t{1} << bits) * 3 : 0;
    } else if (header_size >= 40 && dib.size() >= 36) {
        const std::uint16_t bits = le16(dib.data() + 14);
        const std::uint32_t compression = le32(dib.data() + 16);
        const std::uint32_t used = le32(dib.data() + 32);
        // A count of 0 stands for the full table at 8 bits or fewer. A 40-byte header with 8 bits
        // and count 0 has 256 * 4 = 1024 bytes, so the pixels start at 14 + 40 + 1024 = 1078. The
        // 64-bit product keeps a huge count from wrapping.
        table = std::uint64_t{used != 0 ? used : (bits <= 8 ? 1u << bits : 0u)} * 4;
        // BI_BITFIELDS and BI_ALPHABITFIELDS masks follow a plain info header.
        if (header_size == 40 && (compression == 3 || compression == 6))
            table += compression == 3 ? 12 : 16;
    } else {
        damage = "DIBの見出しの大きさが不正です";
        return std::nullopt;
    }
    // 14 is the size of the file header built below. Both sums are 64-bit, so the checks see the
    // true values before they are cut to the header's 32-bit fields.
    const std::uint64_t offset = 14 + std::uint64_t{header_size} + table;
    const std::uint64_t size = 14 + std::uint64_t{dib.size()};
    if (offset > size || size > 0xFFFFFFFFu) {
        damage = "DIBの色表がデータの外まで続くと記されています";
        return std::nullopt;
    }
    std::string bmp = "BM";
    // Writes the low four bytes, lowest first, as BMP wants whatever the machine's own byte order.
    // "BM" and three such fields make up the 14 bytes; the middle one is reserved and zero.
    const auto put32 = [&bmp](std::uint64_t value) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put32(size);
    put32(0);
    put32(offset);
    bmp.append(dib);
    return bmp;
}

BlipWalk damaged(std::string reason)
{
    return BlipWalk{std::move(reason)};
}

// The picture of one store entry: its own BLIP, or the one at its offset in `delay`.
std::optional<std::string> store_entry(const Record& entry, std::string_view delay,
                                       const BlipSink& sink)
{
    // The fixed part of an entry, followed by a name of the length given in byte 33, then by the
    // BLIP if it is embedded.
    constexpr std::size_t kFixed = 36;
    if (entry.body.size() < kFixed)
        return "BLIPストアの項目が短すぎます";
    const std::uint32_t size = le32(entry.body.data() + 20);
    const std::uint32_t offset = le32(entry.body.data() + 28);
    const std::size_t name_length = static_cast<unsigned char>(entry.body[33]);
    if (name_length > entry.body.size() - kFixed)
        return "BLIPストアの項目の名前がその外まで続くと記されています";
    std::string_view blip = entry.body.substr(kFixed + name_length);
    // An embedded BLIP wins, and the offset is then ignored. Without one, the entry must be
    // resolved through `delay`, and the tests run from "no picture here" to "the offset is wrong",
    // so that just the last counts as damage.
    if (blip.empty()) {
        if (size == 0 || offset == 0xFFFFFFFF)
            return std::nullopt; // an empty slot
        if (delay.empty())
            return std::nullopt; // nothing to look in: an entry of another part of the file
        if (offset >= delay.size())
            return "BLIPの位置がストリームの外を指しています (" + std::to_string(offset) + ")";
        // The view runs on to the end of the stream; decode_blip cuts it to the length in the
        // BLIP's own record header.
        blip = delay.substr(offset);
    }
    std::string damage;
    auto picture = decode_blip(blip, damage);
    // `damage` is tested before `picture`, since an empty picture alone means a type that is
    // skipped.
    if (!damage.empty())
        return damage;
    if (picture)
        return sink(std::move(*picture));
    return std::nullopt;
}

} // namespace

// Returns nothing in two cases: with `damage` set for a broken record, and with it left empty for
// a type that has no picture file. Callers must look at `damage` to tell them apart, and must pass
// it in empty.
std::optional<BlipPicture> decode_blip(std::string_view bytes, std::string& damage)
{
    const auto record = record_at(bytes, damage);
    if (!record)
        return std::nullopt;
    const char* extension = extension_of(record->type);
    if (!extension)
        return std::nullopt;
    // An odd instance means two 16-byte identifiers before the data instead of one.
    const std::size_t uids = (record->instance & 1) ? 32 : 16;
    std::string_view body = record->body;
    if (!is_metafile(record->type)) {
        if (body.size() < uids + 1) {
            damage = "BLIPの見出しが途中で切れています";
            return std::nullopt;
        }
        // One more byte follows the identifiers, so bitmap data starts at 17 or at 33.
        body.remove_prefix(uids + 1);
        // This type stores a bare DIB, which needs a file header; the other bitmap types already
        // hold a whole file.
        if (record->type == 0xF01F) {
            auto bmp = bmp_from_dib(body, damage);
            if (!bmp)
                return std::nullopt;
            return BlipPicture{extension, std::move(*bmp)};
        }
        return BlipPicture{extension, std::string(body)};
    }
    // Metafiles have this longer header after the identifiers, so their data starts at 16 + 34 =
    // 50 or at 32 + 34 = 66.
    constexpr std::size_t kMetafileHeader = 34;
    if (body.size() < uids + kMetafileHeader) {
        damage = "メタファイルの見出しが途中で切れています";
        return std::nullopt;
    }
    const char* header = body.data() + uids;
    const std::uint32_t inflated_size = le32(header);
    const std::uint32_t saved_size = le32(header + 28);
    const auto compression = static_cast<unsigned char>(header[32]);
    body.remove_prefix(uids + kMetafileHeader);
    if (saved_size > body.size()) {
        damage = "メタファイルのデータがレコードの外まで続くと記されています (" +
                 std::to_string(saved_size) + " バイト)";
        return std::nullopt;
    }
    // Drops whatever follows the saved data in the record, so that it doesn't end up in a picture
    // stored uncompressed.
    body = body.substr(0, saved_size);
    std::string data;
    if (compression == 0x00) {
        // Turns away an oversized claim before any inflating. The claim may also be too low, so
        // inflate_bounded applies the same limit to what really comes out.
        if (inflated_size > max_inflated_blip) {
            damage = "メタファイルの展開後の大きさが大きすぎます (" +
                     std::to_string(inflated_size) + " バイト)";
            return std::nullopt;
        }
        auto inflated = inflate_bounded(body, max_inflated_blip, damage);
        if (!inflated)
            return std::nullopt;
        data = std::move(*inflated);
    } else if (compression == 0xFE) {
        data.assign(body);
    } else {
        damage = "メタファイルの圧縮方式が不明です (" + std::to_string(compression) + ")";
        return std::nullopt;
    }
    if (record->type == 0xF01C)
        data.insert(0, 512, '\0'); // a PICT file starts with a header of its own
    return BlipPicture{extension, std::move(data)};
}

BlipWalk walk_blip_stream(std::string_view stream, const BlipSink& sink)
{
    std::string damage;
    while (!stream.empty()) {
        const auto record = record_at(stream, damage);
        if (!record)
            return damaged(damage);
        // No `delay` is given, so an entry that merely points elsewhere is skipped; one with an
        // embedded BLIP is decoded.
        if (record->type == kStoreEntry) {
            // The delayed store may hold whole store entries as well as bare BLIPs.
            if (auto stop = store_entry(*record, {}, sink))
                return damaged(*stop);
        } else {
            // decode_blip parses the header again from the same position; `record` is kept for the
            // step to the next one.
            auto picture = decode_blip(stream, damage);
            if (!damage.empty())
                return damaged(damage);
            if (picture)
                if (auto stop = sink(std::move(*picture)))
                    return damaged(*stop);
        }
        stream.remove_prefix(record->total);
    }
    return {};
}

BlipWalk walk_store_entries(std::string_view entries, std::string_view delay, const BlipSink& sink)
{
    std::string damage;
    while (!entries.empty()) {
        const auto record = record_at(entries, damage);
        if (!record)
            return damaged(damage);
        // Records of other types are stepped over, not treated as damage.
        if (record->type == kStoreEntry)
            if (auto stop = store_entry(*record, delay, sink))
                return damaged(*stop);
        entries.remove_prefix(record->total);
    }
    return {};
}

BlipWalk walk_blip_store(std::string_view drawing_group, std::string_view delay,
                         const BlipSink& sink)
{
    std::string damage;
    // An empty or cut-off group is damage here, so callers leave out this call when a document has
    // no drawing data.
    const auto group = record_at(drawing_group, damage);
    if (!group)
        return damaged(damage);
    if (group->type != kDrawingGroup)
        return damaged("描画グループのコンテナがありません");
    std::string_view children = group->body;
    while (!children.empty()) {
        const auto child = record_at(children, damage);
        if (!child)
            return damaged(damage);
        // The first store found ends the search, and its result is the result of the walk;
        // children after it aren't read.
        if (child->type == kBlipStore)
            return walk_store_entries(child->body, delay, sink);
        children.remove_prefix(child->total);
    }
    return {}; // no store: no pictures
}

} // namespace pixelsieve::engine::legacy
