/*
 * Decides how the bytes of a WMF string are to be read and turns them into UTF-16. encoding_for
 * picks an encoding from the font's charset and face name, and decode_text applies it, through a
 * code page decoder or by mapping bytes directly for symbol fonts. Beside the UTF-16 units,
 * decode_text records the byte that each one's character began at, which lets text_out assign the
 * WMF's per-byte advances to characters.
 */
#include "decoder/WmfText.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "platform/CodepageDecoder.h"

namespace pixelsieve::decoder {

namespace {

// Looks for `word` anywhere in `face`, ignoring case. The casts matter because std::tolower is
// undefined for negative values, which bytes from 0x80 up can be as plain char.
bool face_has(std::string_view face, std::string_view word)
{
    if (word.size() > face.size())
        return false;
    for (std::size_t i = 0; i + word.size() <= face.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; same && k < word.size(); ++k)
            same = std::tolower(static_cast<unsigned char>(face[i + k])) ==
                   std::tolower(static_cast<unsigned char>(word[k]));
        if (same)
            return true;
    }
    return false;
}

// DEFAULT_CHARSET text is in the writer's ANSI code page, which only the face hints at.
TextEncoding default_charset_encoding(std::string_view face)
{
    for (const char* word : {"YaHei", "SimSun", "SimHei", "NSimSun", "KaiTi", "FangSong",
                             "DengXian", "\xcb\xce\xcc\xe5" /* 宋体 in GBK */})
        if (face_has(face, word))
            return codepage(936, "CP936", true);
    // The Malgun test matters because "Malgun Gothic" contains "Gothic": without it this Korean
    // face would be taken for a Japanese one before the next loop saw it.
    for (const char* word : {"Gothic", "Mincho", "Meiryo", "Yu Gothic", "\x82\x6c\x82\x72"})
        if (face_has(face, word) && !face_has(face, "Malgun"))
            return codepage(932, "CP932", true);
    for (const char* word : {"Malgun", "Gulim", "Dotum", "Batang", "Gungsuh"})
        if (face_has(face, word))
            return codepage(949, "CP949", true);
    for (const char* word : {"MingLiU", "JhengHei", "DFKai"})
        if (face_has(face, word))
            return codepage(950, "CP950", true);
    // A face that gives no hint is read as Western European text.
    return codepage(1252, "CP1252");
}

// The Symbol font's code points 0x20-0xFF as Unicode, so that any font with the glyphs draws
// them; 0 where Symbol has nothing.
constexpr std::array<std::uint16_t, 224> adobe_symbol = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0x20AC, 0x03D2, 0x2032, 0x2264,
    0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,
    0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,
    0x23A7, 0x23A8, 0x23A9, 0x23AA, 0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0};

// Tells whether `c` can begin a two-byte character. It is asked only for double-byte encodings, so
// the last line serves the ones not named above it: 936, 949 and 950.
bool is_lead_byte(unsigned codepage, unsigned char c)
{
    // The gap from 0xA0 to 0xDF holds the single-byte half-width katakana; taking one of those for
    // a lead byte would swallow the character after it.
    if (codepage == 932)
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (codepage == 1361)
        return (c >= 0x84 && c <= 0xD3) || (c >= 0xD8 && c <= 0xF9);
    return c >= 0x81 && c <= 0xFE;
}

} // namespace

// `name` is kept as a pointer, not copied, so it must outlive the encoding; the callers here pass
// string literals.
TextEncoding codepage(unsigned number, const char* name, bool double_byte)
{
    return {TextKind::codepage, number, name, double_byte};
}

TextEncoding encoding_for(int charset, std::string_view face)
{
    // Writers tag Symbol with any charset; its bytes are Symbol's own all the same.
    if (face == "Symbol")
        return {TextKind::adobe_symbol, 0, "", false};
    switch (charset) {
    case 1: // DEFAULT_CHARSET
        return default_charset_encoding(face);
    case 2: // SYMBOL_CHARSET: the glyphs are the font's own
        // Looser than the exact test at the top: here the charset already says symbol, so a face
        // that merely contains the word, such as "Symbol MT", counts too.
        if (face_has(face, "Symbol"))
            return {TextKind::adobe_symbol, 0, "", false};
        // "ding" finds Wingdings, Webdings and Dingbats alike. Their bytes go to the private use
        // area, where such fonts keep their glyphs; other faces with this charset are read as
        // ordinary text.
        if (face_has(face, "ding") || face_has(face, "Marlett") || face_has(face, "MT Extra"))
            return {TextKind::private_use, 0, "", false};
        return codepage(1252, "CP1252");
    case 77:
        return codepage(10000, "MACINTOSH");
    case 128:
        return codepage(932, "CP932", true);
    case 129:
        return codepage(949, "CP949", true);
    case 130:
        return codepage(1361, "JOHAB", true);
    case 134:
        return codepage(936, "CP936", true);
    case 136:
        return codepage(950, "CP950", true);
    case 161:
        return codepage(1253, "CP1253");
    case 162:
        return codepage(1254, "CP1254");
    case 163:
        return codepage(1258, "CP1258");
    case 177:
        return codepage(1255, "CP1255");
    case 178:
        return codepage(1256, "CP1256");
    case 186:
        return codepage(1257, "CP1257");
    case 204:
        return codepage(1251, "CP1251");
    case 222:
        return codepage(874, "CP874");
    case 238:
        return codepage(1250, "CP1250");
    case 255:
        return codepage(437, "CP437");
    default: // ANSI_CHARSET and the rest
        return codepage(1252, "CP1252");
    }
}

// The two parts of the result have equal length, and input that isn't empty gives at least one
// unit, because a byte that can't be decoded is replaced, not dropped.
DecodedText decode_text(std::string_view bytes, const TextEncoding& encoding)
{
    DecodedText text;
    // A character of several units, such as a surrogate pair, repeats the same byte index;
    // text_out relies on this to keep its units together.
    auto put = [&](std::u16string_view units, std::size_t at) {
        for (char16_t unit : units) {
            text.units += unit;
            text.first_byte.push_back(at);
        }
    };
    if (encoding.kind != TextKind::codepage) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            // The fallback for both symbol kinds: byte 0x4A becomes U+F04A. A Symbol byte keeps
            // this value when it is below 0x20 or its table entry is 0. The highest byte, 0xFF,
            // gives index 223, the last of the table's 224.
            char16_t unit = char16_t(0xF000 + c);
            if (encoding.kind == TextKind::adobe_symbol && c >= 0x20 && adobe_symbol[c - 0x20])
                unit = char16_t(adobe_symbol[c - 0x20]);
            put(std::u16string_view(&unit, 1), i);
        }
        return text;
    }
    platform::CodepageDecoder decoder(encoding.codepage, encoding.iconv_name);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        // A lead byte at the very end of the text has no partner and is tried alone.
        if (encoding.double_byte && i + 1 < bytes.size() && is_lead_byte(encoding.codepage, c))
            length = 2;
        std::optional<std::u16string> units = decoder.character(bytes.substr(i, length));
        // When the pair doesn't decode, only its first byte is used up. The second gets a turn of
        // its own, so a stray lead byte before a space costs one U+FFFD and not the space as well.
        if (!units && length == 2) {
            length = 1;
            units = decoder.character(bytes.substr(i, 1));
        }
        if (!units || units->empty())
            units = std::u16string(1, c < 0x80 ? char16_t(c) : u'\uFFFD');
        put(*units, i);
        i += length;
    }
    return text;
}

} // namespace pixelsieve::decoder
