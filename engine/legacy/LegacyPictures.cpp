#include "engine/legacy/LegacyPictures.h"
#include "platform/ByteOrder.h"

#include <set>
#include <string_view>
#include <vector>

namespace pixelsieve::engine::legacy {

using platform::le16;
using platform::le32;

namespace {

using Outcome = LegacyPictures::Outcome;

LegacyPictures outcome(Outcome kind, std::string reason = {})
{
    return LegacyPictures{kind, std::move(reason)};
}

LegacyPictures from_failure(const CompoundFailure& failure)
{
    return outcome(failure.damaged ? Outcome::damaged : Outcome::failed, failure.reason);
}

// A walk's damage, told apart from a failure of the sink (which says so by its own reasons).
LegacyPictures from_walk(const BlipWalk& walk, const bool& sink_failed)
{
    if (walk.ok())
        return outcome(Outcome::done);
    return outcome(sink_failed ? Outcome::failed : Outcome::damaged, *walk.damage);
}

// The bytes at [offset, offset + length) of `bytes`, or nothing when they pass its end.
std::optional<std::string_view> slice(std::string_view bytes, std::uint64_t offset,
                                      std::uint64_t length)
{
    if (offset > bytes.size() || length > bytes.size() - offset)
        return std::nullopt;
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

constexpr std::uint16_t kSprmPicLocation = 0x6A03;
constexpr std::uint16_t kSprmFData = 0x0806;
constexpr std::uint16_t kSprmFOle2 = 0x080A;
constexpr std::size_t kFkpSize = 512;

// The operand size of a property modifier from its spra bits, or 0 for one whose first
// operand byte gives it.
std::size_t operand_size(std::uint16_t sprm)
{
    switch (sprm >> 13) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 4:
    case 5:
        return 2;
    case 3:
        return 4;
    case 7:
        return 3;
    default:
        return 0;
    }
}

// The Data stream offsets of the inline pictures that the character property pages give, in
// text order, each once. Returns false on a page that passes the stream.
bool inline_picture_offsets(std::string_view word, std::string_view plc,
                            std::vector<std::uint32_t>& offsets)
{
    if (plc.size() < 4)
        return true;
    const std::size_t count = (plc.size() - 4) / 8;
    std::set<std::uint32_t> seen;
    for (std::size_t page = 0; page < count; ++page) {
        const std::uint32_t pn = le32(plc.data() + (count + 1) * 4 + page * 4) & 0x3FFFFF;
        const auto fkp = slice(word, std::uint64_t{pn} * kFkpSize, kFkpSize);
        if (!fkp)
            return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(fkp->data());
        const std::size_t runs = bytes[kFkpSize - 1];
        if ((runs + 1) * 4 + runs > kFkpSize - 1)
            return false;
        for (std::size_t run = 0; run < runs; ++run) {
            const std::size_t at = std::size_t{bytes[(runs + 1) * 4 + run]} * 2;
            if (at == 0)
                continue; // no properties
            if (at >= kFkpSize - 1 || at + 1 + bytes[at] > kFkpSize - 1)
                return false;
            const unsigned char* grpprl = bytes + at + 1;
            const std::size_t length = bytes[at];
            std::optional<std::uint32_t> location;
            bool data = false;
            bool ole = false;
            for (std::size_t i = 0; i + 2 <= length;) {
                const std::uint16_t sprm = le16(grpprl + i);
                i += 2;
                std::size_t size = operand_size(sprm);
                if (size == 0 && i < length)
                    size = 1 + std::size_t{grpprl[i]};
                if (size == 0 || size > length - i)
                    break;
                if (sprm == kSprmPicLocation && size == 4)
                    location = le32(grpprl + i);
                else if (sprm == kSprmFData)
                    data = grpprl[i] != 0;
                else if (sprm == kSprmFOle2)
                    ole = grpprl[i] != 0;
                i += size;
            }
            // Form field data, embedded objects and other special characters (LibreOffice gives
            // field marks a location of 0) carry the same property: only a picture character,
            // 0x01 where the run starts in the text, is a picture.
            const std::uint32_t text_at = le32(bytes + 4 * run);
            const bool picture_character = text_at < word.size() && word[text_at] == '\x01';
            if (location && !data && !ole && picture_character && seen.insert(*location).second)
                offsets.push_back(*location);
        }
    }
    return true;
}

// The store entries of one inline picture (PICFAndOfficeArtData at `offset` of the Data
// stream), or nothing with `damage` set; an empty view for a picture of another kind.
std::optional<std::string_view> inline_store_entries(std::string_view data, std::uint32_t offset,
                                                     std::string& damage)
{
    constexpr std::size_t kPicfSize = 0x44;
    const auto head = slice(data, offset, kPicfSize);
    if (!head) {
        damage = "図の位置がDataストリームの外を指しています (" + std::to_string(offset) + ")";
        return std::nullopt;
    }
    const std::uint32_t length = le32(head->data());
    const std::uint16_t header_size = le16(head->data() + 4);
    const std::uint16_t mapping = le16(head->data() + 6);
    const auto whole = slice(data, offset, length);
    if (!whole || header_size < kPicfSize || header_size > length) {
        damage = "図のデータがDataストリームの外まで続くと記されています (" +
                 std::to_string(length) + " バイト)";
        return std::nullopt;
    }
    if (mapping != 0x0064 && mapping != 0x0066)
        return std::string_view();
    std::string_view rest = whole->substr(header_size);
    if (mapping == 0x0066) { // a picture name comes first
        if (rest.empty() || static_cast<unsigned char>(rest[0]) >= rest.size()) {
            damage = "図の名前がデータの外まで続くと記されています";
            return std::nullopt;
        }
        rest.remove_prefix(1 + static_cast<unsigned char>(rest[0]));
    }
    // The shape container, then the store entries.
    if (rest.size() < 8 || le32(rest.data() + 4) > rest.size() - 8) {
        damage = "図のシェイプがデータの外まで続くと記されています";
        return std::nullopt;
    }
    rest.remove_prefix(8 + le32(rest.data() + 4));
    return rest;
}

LegacyPictures read_word(CompoundFile& file, const DirectoryEntry& word_entry, const BlipSink& sink,
                         const bool& sink_failed)
{
    CompoundFailure failure;
    const auto word = file.read(word_entry, failure);
    if (!word)
        return from_failure(failure);
    if (word->size() < 34 || le16(word->data()) != 0xA5EC)
        return outcome(Outcome::damaged, "Word文書の見出しがありません");
    // Word 97 and later write 0x00C1; a few writers 0x00C0. Word 95 and older (0x0068 and
    // below) lay the header out otherwise.
    if (le16(word->data() + 2) < 0x00C0)
        return outcome(Outcome::failed, "Word 97より前の形式の文書には対応していません");
    const std::uint16_t flags = le16(word->data() + 0x0A);
    if (flags & 0x0100)
        return outcome(Outcome::encrypted);

    // The variable parts of the header, then the pairs of table offsets and lengths.
    std::size_t at = 32;
    const auto skip = [&](std::size_t unit) {
        if (at + 2 > word->size())
            return false;
        at += 2 + std::size_t{le16(word->data() + at)} * unit;
        return at <= word->size();
    };
    if (!skip(2) || !skip(4) || at + 2 > word->size())
        return outcome(Outcome::damaged, "Word文書の見出しが途中で切れています");
    const std::size_t pairs = le16(word->data() + at);
    at += 2;
    const auto value = [&](std::size_t index) -> std::uint32_t {
        if (index >= pairs * 2 || at + (index + 1) * 4 > word->size())
            return 0;
        return le32(word->data() + at + index * 4);
    };
    const std::uint32_t chpx_at = value(24), chpx_length = value(25);
    const std::uint32_t drawing_at = value(100), drawing_length = value(101);
    if (chpx_length == 0 && drawing_length == 0)
        return outcome(Outcome::done);

    const DirectoryEntry* table_entry = file.find((flags & 0x0200) ? u"1Table" : u"0Table");
    if (!table_entry)
        return outcome(Outcome::damaged, "Word文書の表ストリームがありません");
    const auto table = file.read(*table_entry, failure);
    if (!table)
        return from_failure(failure);

    std::vector<std::uint32_t> offsets;
    const auto plc = slice(*table, chpx_at, chpx_length);
    if (!plc || !inline_picture_offsets(*word, *plc, offsets))
        return outcome(Outcome::damaged, "文字書式の表が壊れています");
    if (!offsets.empty()) {
        const DirectoryEntry* data_entry = file.find(u"Data");
        if (!data_entry)
            return outcome(Outcome::damaged, "図を収めるDataストリームがありません");
        const auto data = file.read(*data_entry, failure);
        if (!data)
            return from_failure(failure);
        for (const std::uint32_t offset : offsets) {
            std::string damage;
            const auto entries = inline_store_entries(*data, offset, damage);
            if (!entries)
                return outcome(Outcome::damaged, damage);
            const BlipWalk walk = walk_store_entries(*entries, {}, sink);
            if (!walk.ok())
                return from_walk(walk, sink_failed);
        }
    }

    if (drawing_length == 0)
        return outcome(Outcome::done);
    const auto drawings = slice(*table, drawing_at, drawing_length);
    if (!drawings)
        return outcome(Outcome::damaged, "描画データが表ストリームの外を指しています");
    // Floating pictures keep their BLIPs in the WordDocument stream itself.
    return from_walk(walk_blip_store(*drawings, *word, sink), sink_failed);
}

LegacyPictures read_workbook(CompoundFile& file, const DirectoryEntry& book_entry,
                             const BlipSink& sink, const bool& sink_failed)
{
    constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F;
    constexpr std::uint16_t kDrawingGroup = 0x00EB, kContinue = 0x003C;
    CompoundFailure failure;
    const auto book = file.read(book_entry, failure);
    if (!book)
        return from_failure(failure);
    std::string group;
    bool in_group = false;
    std::size_t at = 0;
    for (bool first = true; at + 4 <= book->size(); first = false) {
        const std::uint16_t type = le16(book->data() + at);
        const std::uint16_t length = le16(book->data() + at + 2);
        at += 4;
        if (length > book->size() - at)
            return outcome(Outcome::damaged, "ブックのレコードがストリームの外まで続きます");
        if (first && type != kBof)
            return outcome(Outcome::damaged, "ブックの先頭のレコードがありません");
        if (type == kFilePass)
            return outcome(Outcome::encrypted);
        if (type == kDrawingGroup || (type == kContinue && in_group)) {
            group.append(book->data() + at, length);
            in_group = true;
        } else {
            in_group = false;
        }
        at += length;
        if (type == kEof)
            break; // the drawing group belongs to the workbook's globals
    }
    if (group.empty())
        return outcome(Outcome::done);
    return from_walk(walk_blip_store(group, {}, sink), sink_failed);
}

LegacyPictures read_presentation(CompoundFile& file, const BlipSink& sink, const bool& sink_failed)
{
    if (file.find(u"EncryptedSummary"))
        return outcome(Outcome::encrypted);
    const DirectoryEntry* pictures_entry = file.find(u"Pictures");
    if (!pictures_entry)
        return outcome(Outcome::done);
    CompoundFailure failure;
    const auto pictures = file.read(*pictures_entry, failure);
    if (!pictures)
        return from_failure(failure);
    return from_walk(walk_blip_stream(*pictures, sink), sink_failed);
}

} // namespace

LegacyPictures read_legacy_pictures(CompoundFile& file, const BlipSink& sink)
{
    bool sink_failed = false;
    const BlipSink watched = [&](BlipPicture&& picture) {
        auto failure = sink(std::move(picture));
        sink_failed = failure.has_value();
        return failure;
    };
    if (const DirectoryEntry* word = file.find(u"WordDocument"))
        return read_word(file, *word, watched, sink_failed);
    if (const DirectoryEntry* book = file.find(u"Workbook"))
        return read_workbook(file, *book, watched, sink_failed);
    if (const DirectoryEntry* book = file.find(u"Book"))
        return read_workbook(file, *book, watched, sink_failed);
    if (file.find(u"PowerPoint Document"))
        return read_presentation(file, watched, sink_failed);
    // An Office Open XML package protected by a password is a compound file too.
    if (file.find(u"EncryptionInfo") || file.find(u"EncryptedPackage"))
        return outcome(Outcome::encrypted);
    return outcome(Outcome::damaged, "Word、Excel、PowerPointの文書ではありません");
}

} // namespace pixelsieve::engine::legacy
