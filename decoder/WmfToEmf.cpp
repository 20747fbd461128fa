#include "decoder/WmfToEmf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "platform/ByteOrder.h"
#include "platform/CodepageDecoder.h"

namespace pixelsieve::decoder {

namespace {

// EMF device units per 96-dpi pixel: WMF coordinates land on a finer grid than whole pixels,
// and the EMF header's reference device brings the picture back to 96 dpi.
constexpr int fine = 16;
constexpr double metafile_dpi = 96.0;
// The reference device: 480 * fine pixels on 127 mm is 96 * fine dpi exactly.
constexpr std::int32_t device_millimetres = 127;
constexpr std::int32_t device_pixels = 480 * fine;
// A DIB decoded here to bake a raster operation into alpha; larger ones pass through as they are.
constexpr std::int64_t max_decoded_pixels = 4 * 1024 * 1024;
// What the EMF's header and EOF record take beside its body.
constexpr std::size_t emf_frame_size = 128;

// WMF record functions.
enum : std::uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_RESTOREDC = 0x0127,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_SELECTPALETTE = 0x0234,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBSTRETCHBLT = 0x0B41,
    META_SETDIBTODEV = 0x0D33,
    META_STRETCHDIB = 0x0F43,
};

// EMF record types.
enum : std::uint32_t {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYPOLYGON = 8,
    EMR_EOF = 14,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
};

constexpr std::uint32_t srccopy = 0x00CC0020;
constexpr std::uint32_t srcand = 0x008800C6;
constexpr std::uint32_t srcpaint = 0x00EE0086;
constexpr std::uint32_t srcinvert = 0x00660046;
constexpr std::uint32_t notsrccopy = 0x00330008;
constexpr std::uint32_t patcopy = 0x00F00021;
constexpr std::uint32_t blackness = 0x00000042;
constexpr std::uint32_t whiteness = 0x00FF0062;

constexpr std::uint16_t ta_updatecp = 1;
constexpr std::uint16_t ta_right = 2;
constexpr std::uint16_t ta_center = 6;
constexpr std::uint16_t ta_bottom = 8;
constexpr std::uint16_t ta_baseline = 24;
constexpr std::uint16_t eto_opaque = 2;
constexpr std::uint16_t eto_clipped = 4;
constexpr int opaque_mode = 2;
constexpr std::uint32_t ps_geometric = 0x00010000;

// EMF object handles: two scratch objects for fills the WMF draws without a brush of its own,
// the DC's default pen and brush, then one handle per WMF object slot.
constexpr std::uint32_t scratch_pen = 1;
constexpr std::uint32_t scratch_brush = 2;
constexpr std::uint32_t default_pen = 3;
constexpr std::uint32_t default_brush = 4;
constexpr std::uint32_t first_slot_handle = 5;
// A WMF's header counts its objects in 16 bits, and so does the EMF header its handles.
constexpr std::size_t max_slots = 0xFFFF - first_slot_handle;

std::int16_t le_i16(std::string_view bytes, std::size_t at)
{
    return std::int16_t(platform::le16(bytes.data() + at));
}

std::uint16_t le_u16(std::string_view bytes, std::size_t at)
{
    return std::uint16_t(le_i16(bytes, at));
}

std::uint32_t le_u32(std::string_view bytes, std::size_t at)
{
    return platform::le32(bytes.data() + at);
}

// The parameters of one WMF record; reads past them come back as 0 and mark the record bad.
class Params {
  public:
    explicit Params(std::string_view bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool bad() const { return bad_; }
    std::int16_t i16(std::size_t at)
    {
        if (!fits(at, 2))
            return 0;
        return le_i16(bytes_, at);
    }
    std::uint16_t u16(std::size_t at) { return std::uint16_t(i16(at)); }
    std::uint32_t u32(std::size_t at)
    {
        if (!fits(at, 4))
            return 0;
        return le_u32(bytes_, at);
    }
    std::string_view bytes(std::size_t at, std::size_t length)
    {
        if (!fits(at, length))
            return {};
        return bytes_.substr(at, length);
    }
    std::string_view rest(std::size_t at)
    {
        if (at > bytes_.size()) {
            bad_ = true;
            return {};
        }
        return bytes_.substr(at);
    }

  private:
    bool fits(std::size_t at, std::size_t length)
    {
        if (at > bytes_.size() || length > bytes_.size() - at) {
            bad_ = true;
            return false;
        }
        return true;
    }

    std::string_view bytes_;
    bool bad_ = false;
};

// One EMF record being written; finish() pads it to whole words and sets its size.
class EmfRecord {
  public:
    explicit EmfRecord(std::uint32_t type)
    {
        u32(type);
        u32(0);
    }
    EmfRecord& u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data_ += char((value >> (8 * i)) & 0xFF);
        return *this;
    }
    EmfRecord& i32(std::int32_t value) { return u32(std::uint32_t(value)); }
    EmfRecord& u16(std::uint16_t value)
    {
        data_ += char(value & 0xFF);
        data_ += char(value >> 8);
        return *this;
    }
    EmfRecord& f32(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    EmfRecord& bytes(std::string_view value)
    {
        data_.append(value);
        return *this;
    }
    std::size_t size() const { return data_.size(); }
    void set_u32(std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data_[at + i] = char((value >> (8 * i)) & 0xFF);
    }
    std::string finish()
    {
        while (data_.size() % 4 != 0)
            data_ += '\0';
        set_u32(4, std::uint32_t(data_.size()));
        return std::move(data_);
    }

  private:
    std::string data_;
};

struct PointL {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RectL {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

std::int32_t clamp_device(double value)
{
    // Far beyond any picture (a placeable header's box at one unit per inch is 6.3 million
    // pixels, 100 million units), still well inside 32 bits.
    constexpr double limit = 1 << 28;
    if (!(value == value)) // NaN
        return 0;
    return std::int32_t(std::lround(std::clamp(value, -limit, limit)));
}

RectL normalised(RectL rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    return rect;
}

RectL bounds_of(const std::vector<PointL>& points)
{
    if (points.empty())
        return {};
    RectL bounds{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const PointL& p : points) {
        bounds.left = std::min(bounds.left, p.x);
        bounds.top = std::min(bounds.top, p.y);
        bounds.right = std::max(bounds.right, p.x);
        bounds.bottom = std::max(bounds.bottom, p.y);
    }
    return bounds;
}

void put_rect(EmfRecord& record, const RectL& rect)
{
    record.i32(rect.left).i32(rect.top).i32(rect.right).i32(rect.bottom);
}

// ---- text -------------------------------------------------------------------------------------

// What a font's bytes are written in.
enum class TextKind { codepage, adobe_symbol, private_use };

struct TextEncoding {
    TextKind kind = TextKind::codepage;
    unsigned codepage = 1252;
    const char* iconv_name = "CP1252";
    bool double_byte = false;
};

TextEncoding codepage(unsigned number, const char* name, bool double_byte = false)
{
    return {TextKind::codepage, number, name, double_byte};
}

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
    for (const char* word : {"Gothic", "Mincho", "Meiryo", "Yu Gothic", "\x82\x6c\x82\x72"})
        if (face_has(face, word) && !face_has(face, "Malgun"))
            return codepage(932, "CP932", true);
    for (const char* word : {"Malgun", "Gulim", "Dotum", "Batang", "Gungsuh"})
        if (face_has(face, word))
            return codepage(949, "CP949", true);
    for (const char* word : {"MingLiU", "JhengHei", "DFKai"})
        if (face_has(face, word))
            return codepage(950, "CP950", true);
    return codepage(1252, "CP1252");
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
        if (face_has(face, "Symbol"))
            return {TextKind::adobe_symbol, 0, "", false};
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

bool is_lead_byte(unsigned codepage, unsigned char c)
{
    if (codepage == 932)
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (codepage == 1361)
        return (c >= 0x84 && c <= 0xD3) || (c >= 0xD8 && c <= 0xF9);
    return c >= 0x81 && c <= 0xFE;
}

// Text turned into UTF-16, each unit with the index of the WMF byte its character began at.
struct DecodedText {
    std::u16string units;
    std::vector<std::size_t> first_byte;
};

DecodedText decode_text(std::string_view bytes, const TextEncoding& encoding)
{
    DecodedText text;
    auto put = [&](std::u16string_view units, std::size_t at) {
        for (char16_t unit : units) {
            text.units += unit;
            text.first_byte.push_back(at);
        }
    };
    if (encoding.kind != TextKind::codepage) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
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
        if (encoding.double_byte && i + 1 < bytes.size() && is_lead_byte(encoding.codepage, c))
            length = 2;
        std::optional<std::u16string> units = decoder.character(bytes.substr(i, length));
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

// ---- bitmaps ----------------------------------------------------------------------------------

// A device-independent bitmap found in a record, checked to lie within it.
struct Dib {
    std::string_view info; // header and colour table
    std::string_view bits;
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: rows top-down
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::size_t header_size = 0;
    std::size_t colours = 0;
    std::size_t colour_size = 4;
};

std::optional<Dib> parse_dib(std::string_view bytes, std::uint16_t colour_usage)
{
    if (bytes.size() < 12)
        return std::nullopt;
    Dib dib;
    dib.header_size = le_u32(bytes, 0);
    if (dib.header_size == 12) {
        dib.width = le_u16(bytes, 4);
        dib.height = le_i16(bytes, 6);
        dib.bit_count = le_u16(bytes, 10);
        dib.colour_size = 3;
    } else if (dib.header_size >= 40 && dib.header_size <= bytes.size()) {
        dib.width = std::int32_t(le_u32(bytes, 4));
        dib.height = std::int32_t(le_u32(bytes, 8));
        dib.bit_count = le_u16(bytes, 14);
        dib.compression = le_u32(bytes, 16);
        dib.colours = le_u32(bytes, 32);
    } else {
        return std::nullopt;
    }
    if (dib.width <= 0 || dib.height == 0 || dib.height == INT32_MIN)
        return std::nullopt;
    if (dib.bit_count <= 8 && (dib.colours == 0 || dib.colours > (1u << dib.bit_count)))
        dib.colours = std::size_t(1) << dib.bit_count;
    if (dib.bit_count > 8 && dib.header_size == 12)
        dib.colours = 0;
    if (colour_usage == 1) // DIB_PAL_COLORS: 16-bit palette indices
        dib.colour_size = 2;
    std::size_t info_size = dib.header_size + dib.colours * dib.colour_size;
    if (dib.header_size == 40 && (dib.compression == 3 || dib.compression == 6))
        info_size += dib.compression == 3 ? 12 : 16; // BI_BITFIELDS masks
    if (info_size > bytes.size())
        return std::nullopt;
    dib.info = bytes.substr(0, info_size);
    dib.bits = bytes.substr(info_size);
    return dib;
}

// Rows top-down, 4 bytes a pixel: blue, green, red, alpha.
struct Bgra {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<unsigned char> pixels;
};

int mask_shift(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

unsigned char masked(std::uint32_t value, std::uint32_t mask)
{
    if (!mask)
        return 0;
    const std::uint32_t part = (value & mask) >> mask_shift(mask);
    const std::uint32_t top = mask >> mask_shift(mask);
    return static_cast<unsigned char>(top ? part * 255 / top : 0);
}

// The uncompressed DIBs Office and LibreOffice write, decoded; nothing for the rest.
std::optional<Bgra> decode_dib(const Dib& dib, const std::vector<std::uint32_t>& palette)
{
    if (dib.compression != 0 && dib.compression != 3)
        return std::nullopt;
    const std::int64_t height = std::abs(std::int64_t(dib.height));
    if (std::int64_t(dib.width) * height > max_decoded_pixels)
        return std::nullopt;
    const std::uint16_t bpp = dib.bit_count;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::nullopt;
    const std::size_t stride = ((std::size_t(dib.width) * bpp + 31) / 32) * 4;
    if (stride * std::size_t(height) > dib.bits.size())
        return std::nullopt;
    std::vector<std::uint32_t> colours(dib.colours, 0);
    for (std::size_t i = 0; i < dib.colours; ++i) {
        const std::size_t at = dib.header_size + i * dib.colour_size;
        if (dib.colour_size == 2) {
            const std::uint16_t index = le_u16(dib.info, at);
            colours[i] = index < palette.size() ? palette[index] : 0;
        } else {
            // RGBQUAD / RGBTRIPLE: blue, green, red
            colours[i] = std::uint32_t(static_cast<unsigned char>(dib.info[at + 2])) |
                         (std::uint32_t(static_cast<unsigned char>(dib.info[at + 1])) << 8) |
                         (std::uint32_t(static_cast<unsigned char>(dib.info[at])) << 16);
        }
    }
    std::uint32_t red_mask = bpp == 16 ? 0x7C00 : 0xFF0000;
    std::uint32_t green_mask = bpp == 16 ? 0x03E0 : 0x00FF00;
    std::uint32_t blue_mask = bpp == 16 ? 0x001F : 0x0000FF;
    if (dib.compression == 3) {
        if (dib.header_size + 12 > dib.info.size())
            return std::nullopt;
        red_mask = le_u32(dib.info, dib.header_size);
        green_mask = le_u32(dib.info, dib.header_size + 4);
        blue_mask = le_u32(dib.info, dib.header_size + 8);
    }
    Bgra image;
    image.width = dib.width;
    image.height = std::int32_t(height);
    image.pixels.resize(std::size_t(dib.width) * std::size_t(height) * 4);
    for (std::int64_t row = 0; row < height; ++row) {
        const std::int64_t source_row = dib.height > 0 ? height - 1 - row : row;
        const auto* line =
            reinterpret_cast<const unsigned char*>(dib.bits.data()) + source_row * stride;
        unsigned char* out = image.pixels.data() + std::size_t(row) * std::size_t(dib.width) * 4;
        for (std::int32_t x = 0; x < dib.width; ++x, out += 4) {
            std::uint32_t rgb = 0; // 0x00bbggrr
            if (bpp <= 8) {
                const std::size_t bit = std::size_t(x) * bpp;
                const unsigned value = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                rgb = value < colours.size() ? colours[value] : 0;
            } else if (bpp == 16 || bpp == 32) {
                const unsigned char* p = line + std::size_t(x) * (bpp / 8);
                const std::uint32_t value = bpp == 16 ? platform::le16(p) : platform::le32(p);
                rgb = std::uint32_t(masked(value, red_mask)) |
                      (std::uint32_t(masked(value, green_mask)) << 8) |
                      (std::uint32_t(masked(value, blue_mask)) << 16);
            } else {
                const unsigned char* p = line + std::size_t(x) * 3;
                rgb =
                    std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
            }
            out[0] = static_cast<unsigned char>(rgb >> 16);
            out[1] = static_cast<unsigned char>(rgb >> 8);
            out[2] = static_cast<unsigned char>(rgb);
            out[3] = 255;
        }
    }
    return image;
}

void put_be32(std::string& out, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

void png_chunk(std::string& out, const char* type, const std::string& data)
{
    put_be32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    put_be32(out, std::uint32_t(crc32(crc32(0, nullptr, 0), bytes, uInt(out.size() - start))));
}

// The image as an RGBA PNG; nothing when zlib fails.
std::optional<std::string> encode_png(const Bgra& image)
{
    std::string raw;
    raw.reserve(image.pixels.size() + std::size_t(image.height));
    for (std::int32_t row = 0; row < image.height; ++row) {
        raw += '\0'; // filter: none
        const unsigned char* p =
            image.pixels.data() + std::size_t(row) * std::size_t(image.width) * 4;
        for (std::int32_t x = 0; x < image.width; ++x, p += 4) {
            raw += char(p[2]);
            raw += char(p[1]);
            raw += char(p[0]);
            raw += char(p[3]);
        }
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        return std::nullopt;
    packed.resize(packed_size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_be32(header, std::uint32_t(image.width));
    put_be32(header, std::uint32_t(image.height));
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA
    png_chunk(png, "IHDR", header);
    png_chunk(png, "IDAT", packed);
    png_chunk(png, "IEND", {});
    return png;
}

// A BI_PNG DIB of the image: its BITMAPINFOHEADER and its bits. libemf2svg draws a DIB's own
// pixels without their alpha, but hands a PNG on as it is.
std::optional<std::pair<std::string, std::string>> png_dib(const Bgra& image)
{
    std::optional<std::string> png = encode_png(image);
    if (!png)
        return std::nullopt;
    std::string info;
    auto put = [&info](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info += char((value >> (8 * i)) & 0xFF);
    };
    put(40, 4);
    put(std::uint32_t(image.width), 4);
    put(std::uint32_t(-image.height), 4); // top-down, as the PNG's rows run
    put(1, 2);
    put(0, 2);
    put(5, 4); // BI_PNG
    put(std::uint32_t(png->size()), 4);
    put(3780, 4); // 96 dpi
    put(3780, 4);
    put(0, 4);
    put(0, 4);
    return std::pair{std::move(info), std::move(*png)};
}

// ---- the translator ---------------------------------------------------------------------------

enum class Kind { free, pen, brush, font, palette, region, other };

struct Font {
    std::int16_t height = 0;
    TextEncoding encoding;
};

struct Object {
    Kind kind = Kind::free;
    Font font;
    std::vector<std::uint32_t> palette;
    RectL region; // logical bounding box of a region
};

struct Mapping {
    int mode = 1; // MM_TEXT
    double window_x = 0, window_y = 0, window_w = 1, window_h = 1;
    double viewport_x = 0, viewport_y = 0, viewport_w = 1, viewport_h = 1;
};

struct Dc {
    Mapping map;
    std::uint32_t text_colour = 0x000000;
    std::uint32_t bk_colour = 0xFFFFFF;
    int bk_mode = opaque_mode;
    std::uint16_t text_align = 0;
    int pen = -1; // WMF slots, -1 for the default object
    int brush = -1;
    int palette = -1;
    Font font;
    bool font_selected = false;
    double x = 0, y = 0; // current position, logical
};

// Where the picture lies and how large it is, read before the records are played.
struct Frame {
    long long width = 0; // 96-dpi pixels
    long long height = 0;
    double window_x = 0, window_y = 0, window_w = 0, window_h = 0;
    int map_mode = 8; // MM_ANISOTROPIC
};

// Logical units of the metric mapping modes, per inch; 0 for the free ones.
double units_per_inch(int mode)
{
    switch (mode) {
    case 2: // MM_LOMETRIC
        return 254.0;
    case 3: // MM_HIMETRIC
        return 2540.0;
    case 4: // MM_LOENGLISH
        return 100.0;
    case 5: // MM_HIENGLISH
        return 1000.0;
    case 6: // MM_TWIPS
        return 1440.0;
    default:
        return 0.0;
    }
}

struct RawRecord {
    std::uint16_t function = 0;
    std::string_view params;
};

// Walks the WMF records after the headers; stops at EOF, at a record shorter than its own
// header, or at one that runs past the file.
class RecordWalker {
  public:
    RecordWalker(std::string_view bytes, std::size_t start) : bytes_(bytes), at_(start) {}

    std::optional<RawRecord> next()
    {
        if (done_ || at_ + 6 > bytes_.size())
            return std::nullopt;
        const std::uint64_t words = le_u32(bytes_, at_);
        const std::uint16_t function = le_u16(bytes_, at_ + 4);
        if (words < 3 || words * 2 > bytes_.size() - at_) {
            done_ = true;
            return std::nullopt;
        }
        RawRecord record{function, bytes_.substr(at_ + 6, std::size_t(words * 2 - 6))};
        at_ += std::size_t(words * 2);
        if (function == META_EOF)
            done_ = true;
        return record;
    }

  private:
    std::string_view bytes_;
    std::size_t at_;
    bool done_ = false;
};

class Translator {
  public:
    Translator(std::string_view wmf, std::size_t first_record, const Frame& frame)
        : wmf_(wmf), first_record_(first_record), frame_(frame)
    {
        dc_.map.mode = frame.map_mode;
        dc_.map.window_x = frame.window_x;
        dc_.map.window_y = frame.window_y;
        dc_.map.window_w = frame.window_w;
        dc_.map.window_h = frame.window_h;
        dc_.map.viewport_w = double(frame.width) * fine;
        dc_.map.viewport_h = double(frame.height) * fine;
        dc_.font.encoding = encoding_for(0, {});
    }

    std::string run()
    {
        emit(EmfRecord(EMR_CREATEPEN).u32(default_pen).u32(ps_geometric).i32(fine).i32(0).u32(0));
        emit(EmfRecord(EMR_CREATEBRUSHINDIRECT).u32(default_brush).u32(0).u32(0xFFFFFF).u32(0));
        select(default_pen);
        select(default_brush);
        emit(EmfRecord(EMR_SETBKMODE).u32(std::uint32_t(dc_.bk_mode)));
        RecordWalker walker(wmf_, first_record_);
        while (!full_) {
            const auto record = walker.next();
            if (!record)
                break;
            play(*record);
        }
        cut_off_ = full_;
        // Room for EOF was held back.
        body_ += EmfRecord(EMR_EOF).u32(0).u32(16).u32(20).finish(); // no palette; nSizeLast
        ++records_;
        return with_header();
    }

    bool cut_off() const { return cut_off_; }

  private:
    // ---- output ----

    // Drops the record, and ends the picture, where it would take the EMF past max_emf_size
    // (the header and EOF record held back).
    void emit(EmfRecord record)
    {
        if (full_)
            return;
        std::string bytes = record.finish();
        if (body_.size() + bytes.size() > max_emf_size - emf_frame_size) {
            full_ = true;
            return;
        }
        body_ += bytes;
        ++records_;
    }

    void select(std::uint32_t handle) { emit(EmfRecord(EMR_SELECTOBJECT).u32(handle)); }

    std::string with_header()
    {
        const std::int32_t right = std::int32_t(frame_.width * fine);
        const std::int32_t bottom = std::int32_t(frame_.height * fine);
        EmfRecord header(EMR_HEADER);
        put_rect(header, {0, 0, right, bottom});
        put_rect(header, {0, 0, std::int32_t(std::llround(frame_.width * 2540.0 / metafile_dpi)),
                          std::int32_t(std::llround(frame_.height * 2540.0 / metafile_dpi))});
        header.u32(0x464D4520).u32(0x00010000);
        const std::size_t bytes_at = header.size();
        header.u32(0).u32(std::uint32_t(records_ + 1));
        header.u16(std::uint16_t(std::min<std::size_t>(handles_ + 1, 0xFFFF))).u16(0);
        header.u32(0).u32(0).u32(0);
        header.i32(device_pixels).i32(device_pixels);
        header.i32(device_millimetres).i32(device_millimetres);
        header.u32(0).u32(0).u32(0);
        header.i32(device_millimetres * 1000).i32(device_millimetres * 1000);
        std::string out = header.finish();
        const std::uint32_t total = std::uint32_t(out.size() + body_.size());
        for (int i = 0; i < 4; ++i)
            out[bytes_at + i] = char((total >> (8 * i)) & 0xFF);
        out.reserve(out.size() + body_.size());
        out += body_;
        return out;
    }

    // ---- coordinates ----

    double scale_x() const
    {
        const Mapping& m = dc_.map;
        if (const double per_inch = units_per_inch(m.mode))
            return metafile_dpi * fine / per_inch;
        double sx = m.window_w != 0 ? m.viewport_w / m.window_w : fine;
        if (m.mode == 7) { // MM_ISOTROPIC: the smaller scale on both axes
            const double sy = m.window_h != 0 ? m.viewport_h / m.window_h : fine;
            sx = std::copysign(std::min(std::abs(sx), std::abs(sy)), sx);
        }
        return sx;
    }
    double scale_y() const
    {
        const Mapping& m = dc_.map;
        if (const double per_inch = units_per_inch(m.mode))
            return -metafile_dpi * fine / per_inch; // y grows upwards
        double sy = m.window_h != 0 ? m.viewport_h / m.window_h : fine;
        if (m.mode == 7) {
            const double sx = m.window_w != 0 ? m.viewport_w / m.window_w : fine;
            sy = std::copysign(std::min(std::abs(sx), std::abs(sy)), sy);
        }
        return sy;
    }
    double device_x(double x) const
    {
        return (x - dc_.map.window_x) * scale_x() + dc_.map.viewport_x;
    }
    double device_y(double y) const
    {
        return (y - dc_.map.window_y) * scale_y() + dc_.map.viewport_y;
    }
    PointL point(double x, double y) const
    {
        return {clamp_device(device_x(x)), clamp_device(device_y(y))};
    }
    // A rectangle given as left, top, right, bottom in logical units.
    RectL rect(double left, double top, double right, double bottom) const
    {
        const PointL a = point(left, top);
        const PointL b = point(right, bottom);
        return normalised({a.x, a.y, b.x, b.y});
    }
    std::int32_t length_x(double value) const { return clamp_device(std::abs(value * scale_x())); }
    std::int32_t length_y(double value) const { return clamp_device(std::abs(value * scale_y())); }

    // ---- objects ----

    // WMF objects take the lowest free slot.
    std::optional<int> new_slot(Kind kind)
    {
        std::size_t slot = objects_.size();
        if (!free_slots_.empty()) {
            slot = *free_slots_.begin();
            free_slots_.erase(free_slots_.begin());
        } else if (slot >= max_slots) {
            return std::nullopt;
        }
        if (slot == objects_.size())
            objects_.emplace_back();
        objects_[slot] = Object{};
        objects_[slot].kind = kind;
        handles_ = std::max<std::size_t>(handles_, first_slot_handle + slot);
        return int(slot);
    }
    static std::uint32_t handle_of(int slot) { return first_slot_handle + std::uint32_t(slot); }
    const Object* object(int slot) const
    {
        if (slot < 0 || std::size_t(slot) >= objects_.size() ||
            objects_[std::size_t(slot)].kind == Kind::free)
            return nullptr;
        return &objects_[std::size_t(slot)];
    }

    std::uint32_t colour(std::uint32_t ref) const
    {
        const std::uint32_t flags = ref >> 24;
        if (flags == 1) { // PALETTEINDEX
            const Object* pal = object(dc_.palette);
            const std::uint32_t index = ref & 0xFFFF;
            if (pal && pal->kind == Kind::palette && index < pal->palette.size())
                return pal->palette[index];
            return 0;
        }
        return ref & 0xFFFFFF;
    }

    void reselect_pen()
    {
        const Object* pen = object(dc_.pen);
        select(pen && pen->kind == Kind::pen ? handle_of(dc_.pen) : default_pen);
    }
    void reselect_brush()
    {
        const Object* brush = object(dc_.brush);
        select(brush && brush->kind == Kind::brush ? handle_of(dc_.brush) : default_brush);
    }

    // Fills a device rectangle without an outline, with `colour` or else the DC's brush.
    void fill(const RectL& area, std::optional<std::uint32_t> colour)
    {
        emit(EmfRecord(EMR_DELETEOBJECT).u32(scratch_pen));
        emit(EmfRecord(EMR_CREATEPEN).u32(scratch_pen).u32(5).i32(0).i32(0).u32(0)); // PS_NULL
        select(scratch_pen);
        if (colour) {
            emit(EmfRecord(EMR_DELETEOBJECT).u32(scratch_brush));
            emit(EmfRecord(EMR_CREATEBRUSHINDIRECT).u32(scratch_brush).u32(0).u32(*colour).u32(0));
            select(scratch_brush);
        }
        EmfRecord r(EMR_RECTANGLE);
        put_rect(r, area);
        emit(std::move(r));
        reselect_pen();
        if (colour)
            reselect_brush();
    }

    // ---- records ----

    void play(const RawRecord& raw)
    {
        Params p(raw.params);
        switch (raw.function) {
        case META_SAVEDC:
            if (saved_.size() < max_saved_states) {
                saved_.push_back(dc_);
                emit(EmfRecord(EMR_SAVEDC));
            }
            break;
        case META_RESTOREDC: {
            const int n = p.i16(0);
            const int depth = int(saved_.size());
            const int pops = n < 0 ? -n : depth - n + 1;
            if (p.bad() || pops < 1 || pops > depth)
                break;
            for (int i = 1; i < pops; ++i)
                saved_.pop_back();
            dc_ = saved_.back();
            saved_.pop_back();
            emit(EmfRecord(EMR_RESTOREDC).i32(-pops));
            break;
        }
        case META_SETMAPMODE:
            if (const int mode = p.u16(0); !p.bad() && mode >= 1 && mode <= 8)
                dc_.map.mode = mode;
            break;
        case META_SETWINDOWORG:
            if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
                dc_.map.window_x = x;
                dc_.map.window_y = y;
            }
            break;
        case META_SETWINDOWEXT:
            if (const double h = p.i16(0), w = p.i16(2); !p.bad() && w != 0 && h != 0) {
                dc_.map.window_w = w;
                dc_.map.window_h = h;
            }
            break;
        case META_OFFSETWINDOWORG:
            if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
                dc_.map.window_x += x;
                dc_.map.window_y += y;
            }
            break;
        case META_SCALEWINDOWEXT:
            scale_extent(p, dc_.map.window_w, dc_.map.window_h);
            break;
        // The viewport is the picture's own, in 96-dpi pixels.
        case META_SETVIEWPORTORG:
            if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
                dc_.map.viewport_x = x * fine;
                dc_.map.viewport_y = y * fine;
            }
            break;
        case META_SETVIEWPORTEXT:
            if (const double h = p.i16(0), w = p.i16(2); !p.bad() && w != 0 && h != 0) {
                dc_.map.viewport_w = w * fine;
                dc_.map.viewport_h = h * fine;
            }
            break;
        case META_OFFSETVIEWPORTORG:
            if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
                dc_.map.viewport_x += x * fine;
                dc_.map.viewport_y += y * fine;
            }
            break;
        case META_SCALEVIEWPORTEXT:
            scale_extent(p, dc_.map.viewport_w, dc_.map.viewport_h);
            break;
        case META_SETTEXTCOLOR:
            if (const std::uint32_t c = p.u32(0); !p.bad()) {
                dc_.text_colour = colour(c);
                emit(EmfRecord(EMR_SETTEXTCOLOR).u32(dc_.text_colour));
            }
            break;
        case META_SETBKCOLOR:
            if (const std::uint32_t c = p.u32(0); !p.bad()) {
                dc_.bk_colour = colour(c);
                emit(EmfRecord(EMR_SETBKCOLOR).u32(dc_.bk_colour));
            }
            break;
        case META_SETBKMODE:
            if (const int mode = p.u16(0); !p.bad() && (mode == 1 || mode == 2)) {
                dc_.bk_mode = mode;
                emit(EmfRecord(EMR_SETBKMODE).u32(std::uint32_t(mode)));
            }
            break;
        case META_SETTEXTALIGN:
            if (const std::uint16_t align = p.u16(0); !p.bad())
                dc_.text_align = align;
            break;
        case META_SETPOLYFILLMODE:
            pass_mode(p, EMR_SETPOLYFILLMODE);
            break;
        case META_SETROP2:
            pass_mode(p, EMR_SETROP2);
            break;
        case META_SETSTRETCHBLTMODE:
            pass_mode(p, EMR_SETSTRETCHBLTMODE);
            break;
        case META_CREATEPENINDIRECT:
            create_pen(p);
            break;
        case META_CREATEBRUSHINDIRECT:
            create_brush(p);
            break;
        case META_CREATEFONTINDIRECT:
            create_font(p);
            break;
        case META_CREATEPALETTE:
            create_palette(p);
            break;
        case META_DIBCREATEPATTERNBRUSH:
            create_pattern_brush(p);
            break;
        case META_CREATEPATTERNBRUSH:
            // A device-dependent pattern: drawn as a mid grey, near what most patterns average to.
            if (auto slot = new_slot(Kind::brush))
                emit(EmfRecord(EMR_CREATEBRUSHINDIRECT)
                         .u32(handle_of(*slot))
                         .u32(0)
                         .u32(0x808080)
                         .u32(0));
            break;
        case META_CREATEREGION:
            create_region(p);
            break;
        case META_SELECTOBJECT:
            select_object(p);
            break;
        case META_SELECTPALETTE:
            if (const int slot = p.u16(0);
                !p.bad() && object(slot) && object(slot)->kind == Kind::palette)
                dc_.palette = slot;
            break;
        case META_DELETEOBJECT:
            delete_object(p);
            break;
        case META_SELECTCLIPREGION: {
            const int slot = p.u16(0);
            if (p.bad())
                break;
            // Writers select region 0 to mean no clip at all.
            emit(EmfRecord(EMR_EXTSELECTCLIPRGN).u32(0).u32(5)); // RGN_COPY
            if (const Object* region = object(slot); region && region->kind == Kind::region) {
                EmfRecord r(EMR_INTERSECTCLIPRECT);
                put_rect(r, rect(region->region.left, region->region.top, region->region.right,
                                 region->region.bottom));
                emit(std::move(r));
            }
            break;
        }
        case META_INTERSECTCLIPRECT: {
            const double bottom = p.i16(0), right = p.i16(2), top = p.i16(4), left = p.i16(6);
            if (p.bad())
                break;
            EmfRecord r(EMR_INTERSECTCLIPRECT);
            put_rect(r, rect(left, top, right, bottom));
            emit(std::move(r));
            break;
        }
        case META_EXCLUDECLIPRECT:
            // libemf2svg 1.1.0 clips to the excluded rectangle instead of cutting it out: drawing
            // too much is nearer the picture than drawing only what was to be left out.
            break;
        case META_MOVETO:
            if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
                dc_.x = x;
                dc_.y = y;
                const PointL at = point(x, y);
                emit(EmfRecord(EMR_MOVETOEX).i32(at.x).i32(at.y));
            }
            break;
        case META_LINETO:
            if (const double y = p.i16(0), x = p.i16(2); !p.bad()) {
                dc_.x = x;
                dc_.y = y;
                const PointL at = point(x, y);
                emit(EmfRecord(EMR_LINETO).i32(at.x).i32(at.y));
            }
            break;
        case META_RECTANGLE:
        case META_ELLIPSE: {
            const double bottom = p.i16(0), right = p.i16(2), top = p.i16(4), left = p.i16(6);
            if (p.bad())
                break;
            EmfRecord r(raw.function == META_RECTANGLE ? EMR_RECTANGLE : EMR_ELLIPSE);
            put_rect(r, rect(left, top, right, bottom));
            emit(std::move(r));
            break;
        }
        case META_ROUNDRECT: {
            const double h = p.i16(0), w = p.i16(2), bottom = p.i16(4), right = p.i16(6),
                         top = p.i16(8), left = p.i16(10);
            if (p.bad())
                break;
            EmfRecord r(EMR_ROUNDRECT);
            put_rect(r, rect(left, top, right, bottom));
            r.i32(length_x(w)).i32(length_y(h));
            emit(std::move(r));
            break;
        }
        case META_ARC:
        case META_PIE:
        case META_CHORD: {
            const double y_end = p.i16(0), x_end = p.i16(2), y_start = p.i16(4), x_start = p.i16(6),
                         bottom = p.i16(8), right = p.i16(10), top = p.i16(12), left = p.i16(14);
            if (p.bad())
                break;
            const std::uint32_t type = raw.function == META_ARC   ? EMR_ARC
                                       : raw.function == META_PIE ? EMR_PIE
                                                                  : EMR_CHORD;
            EmfRecord r(type);
            put_rect(r, rect(left, top, right, bottom));
            PointL start = point(x_start, y_start);
            PointL end = point(x_end, y_end);
            // Arcs run counter-clockwise on the device: a mirrored mapping swaps the ends.
            if ((scale_x() < 0) != (scale_y() < 0))
                std::swap(start, end);
            r.i32(start.x).i32(start.y).i32(end.x).i32(end.y);
            emit(std::move(r));
            break;
        }
        case META_POLYGON:
        case META_POLYLINE:
            poly(p, raw.function == META_POLYGON);
            break;
        case META_POLYPOLYGON:
            poly_polygon(p);
            break;
        case META_TEXTOUT: {
            const std::size_t count = std::size_t(std::max<std::int16_t>(p.i16(0), 0));
            const std::string_view text = p.bytes(2, count);
            const std::size_t after = 2 + (count + 1) / 2 * 2;
            const double y = p.i16(after), x = p.i16(after + 2);
            if (!p.bad())
                text_out(x, y, text, {}, 0, std::nullopt);
            break;
        }
        case META_EXTTEXTOUT:
            ext_text_out(p);
            break;
        case META_PATBLT: {
            const std::uint32_t rop = p.u32(0);
            const double h = p.i16(4), w = p.i16(6), y = p.i16(8), x = p.i16(10);
            if (!p.bad())
                pattern_blit(rop, rect(x, y, x + w, y + h));
            break;
        }
        case META_DIBBITBLT:
            dib_bitblt(p);
            break;
        case META_DIBSTRETCHBLT:
            dib_stretchblt(p);
            break;
        case META_STRETCHDIB: {
            const std::uint32_t rop = p.u32(0);
            const std::uint16_t usage = p.u16(4);
            const double src_h = p.i16(6), src_w = p.i16(8), src_y = p.i16(10), src_x = p.i16(12),
                         h = p.i16(14), w = p.i16(16), y = p.i16(18), x = p.i16(20);
            const std::string_view dib = p.rest(22);
            if (!p.bad())
                blit(rop, usage, dib, {src_x, src_y, src_w, src_h}, x, y, w, h);
            break;
        }
        case META_SETDIBTODEV: {
            const std::uint16_t usage = p.u16(0);
            const double src_y = p.i16(6), src_x = p.i16(8), h = p.i16(10), w = p.i16(12),
                         y = p.i16(14), x = p.i16(16);
            const std::string_view dib = p.rest(18);
            if (!p.bad())
                blit(srccopy, usage, dib, {src_x, src_y, w, h}, x, y, w, h);
            break;
        }
        default:
            break; // escapes, regions drawn as such, palettes animated: nothing to draw
        }
    }

    void scale_extent(Params& p, double& w, double& h)
    {
        const double y_den = p.i16(0), y_num = p.i16(2), x_den = p.i16(4), x_num = p.i16(6);
        if (p.bad() || y_den == 0 || x_den == 0 || y_num == 0 || x_num == 0)
            return;
        w = w * x_num / x_den;
        h = h * y_num / y_den;
    }

    void pass_mode(Params& p, std::uint32_t type)
    {
        if (const std::uint16_t mode = p.u16(0); !p.bad())
            emit(EmfRecord(type).u32(mode));
    }

    void create_pen(Params& p)
    {
        const std::uint16_t style = p.u16(0);
        const double width = p.i16(2);
        const std::uint32_t ref = p.u32(6);
        const bool bad = p.bad();
        auto slot = new_slot(Kind::pen);
        if (!slot)
            return;
        // A bad record still takes its slot, as the player's table does; it draws as the default.
        const std::int32_t device_width = bad ? fine : std::max(fine, length_x(width));
        emit(EmfRecord(EMR_CREATEPEN)
                 .u32(handle_of(*slot))
                 // Geometric: libemf2svg draws every cosmetic pen one unit wide, a sixteenth
                 // of a pixel here.
                 .u32(ps_geometric | (bad ? 0 : style & 0x0F0F))
                 .i32(device_width)
                 .i32(0)
                 .u32(bad ? 0 : colour(ref)));
    }

    void create_brush(Params& p)
    {
        std::uint16_t style = p.u16(0);
        const std::uint32_t ref = p.u32(2);
        const std::uint16_t hatch = p.u16(6);
        const bool bad = p.bad();
        auto slot = new_slot(Kind::brush);
        if (!slot)
            return;
        if (bad || (style != 0 && style != 1 && style != 2))
            style = 0; // BS_SOLID; the pattern styles need a bitmap this record has not
        std::uint32_t fill = bad ? 0xFFFFFF : colour(ref);
        if (style == 2) {
            // libemf2svg fills hatched brushes solid: their mean colour over the background
            // (one line in eight, or a cross) is nearer what GDI draws.
            const double cover = hatch == 4 || hatch == 5 ? 15.0 / 64 : 8.0 / 64;
            fill = mix(fill, dc_.bk_mode == opaque_mode ? dc_.bk_colour : 0xFFFFFF, cover);
            style = 0;
        }
        emit(EmfRecord(EMR_CREATEBRUSHINDIRECT).u32(handle_of(*slot)).u32(style).u32(fill).u32(0));
    }

    // `front` over `back`, covering the share `cover` of it.
    static std::uint32_t mix(std::uint32_t front, std::uint32_t back, double cover)
    {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const double f = (front >> shift) & 0xFF, b = (back >> shift) & 0xFF;
            out |= std::uint32_t(std::lround(f * cover + b * (1 - cover))) << shift;
        }
        return out;
    }

    void create_pattern_brush(Params& p)
    {
        const std::uint16_t usage = p.u16(2);
        const std::string_view bytes = p.rest(4);
        auto slot = new_slot(Kind::brush);
        if (!slot)
            return;
        // libemf2svg does not fill with DIB patterns: the pattern's mean colour is the nearest
        // fill it draws.
        std::uint32_t mean = 0x808080;
        if (auto dib = parse_dib(bytes, usage)) {
            if (auto image = redrawn(*dib)) {
                std::uint64_t sum[3] = {0, 0, 0};
                const std::size_t pixels = image->pixels.size() / 4;
                for (std::size_t i = 0; i < pixels; ++i)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += image->pixels[i * 4 + std::size_t(c)];
                if (pixels) {
                    const auto b = std::uint32_t(sum[0] / pixels),
                               g = std::uint32_t(sum[1] / pixels),
                               r = std::uint32_t(sum[2] / pixels);
                    mean = r | (g << 8) | (b << 16);
                }
            }
        }
        emit(EmfRecord(EMR_CREATEBRUSHINDIRECT).u32(handle_of(*slot)).u32(0).u32(mean).u32(0));
    }

    std::vector<std::uint32_t> palette_entries() const
    {
        const Object* pal = object(dc_.palette);
        return pal && pal->kind == Kind::palette ? pal->palette : std::vector<std::uint32_t>{};
    }

    void create_font(Params& p)
    {
        const std::int16_t height = p.i16(0);
        const std::int16_t width = p.i16(2);
        const std::int16_t escapement = p.i16(4);
        const std::int16_t orientation = p.i16(6);
        const std::int16_t weight = p.i16(8);
        const std::string_view flags = p.bytes(10, 8); // italic .. pitch and family
        const bool bad = p.bad();
        std::string_view face = p.rest(18);
        face = face.substr(0, std::min<std::size_t>(face.size(), 32));
        face = face.substr(0, std::min(face.size(), face.find('\0')));
        auto slot = new_slot(Kind::font);
        if (!slot)
            return;
        Font& font = objects_[std::size_t(*slot)].font;
        const int charset = bad ? 0 : static_cast<unsigned char>(flags[3]);
        font.height = height;
        font.encoding = encoding_for(charset, face);
        // The face's own name is in the font's code page too (ＭＳ ゴシック in CP932).
        TextEncoding face_encoding = font.encoding;
        if (face_encoding.kind != TextKind::codepage)
            face_encoding = codepage(1252, "CP1252");
        const std::u16string face_name = decode_text(face, face_encoding).units;
        EmfRecord r(EMR_EXTCREATEFONTINDIRECTW);
        r.u32(handle_of(*slot));
        r.i32(height < 0 ? -length_y(height) : length_y(height));
        r.i32(length_x(width)).i32(escapement).i32(orientation).i32(weight);
        for (int i = 0; i < 8; ++i)
            r.bytes(std::string(1, bad ? '\0' : flags[std::size_t(i)]));
        // LOGFONTW's face, then the full name, style and script of ENUMLOGFONTEXW.
        for (std::size_t i = 0; i < 32; ++i)
            r.u16(i < face_name.size() && i < 31 ? face_name[i] : 0);
        for (std::size_t i = 0; i < 64 + 32 + 32; ++i)
            r.u16(0);
        emit(std::move(r));
    }

    void create_palette(Params& p)
    {
        const std::size_t count = p.u16(2);
        auto slot = new_slot(Kind::palette);
        if (!slot)
            return;
        std::vector<std::uint32_t>& entries = objects_[std::size_t(*slot)].palette;
        for (std::size_t i = 0; i < count && 4 + i * 4 + 4 <= p.size(); ++i) {
            const std::uint32_t e = p.u32(4 + i * 4); // red, green, blue, flags
            entries.push_back(e & 0xFFFFFF);
        }
    }

    void create_region(Params& p)
    {
        const double left = p.i16(14), top = p.i16(16), right = p.i16(18), bottom = p.i16(20);
        const bool bad = p.bad();
        auto slot = new_slot(Kind::region);
        if (!slot)
            return;
        Object& region = objects_[std::size_t(*slot)];
        if (bad)
            region.kind = Kind::other; // a slot that clips nothing
        region.region = {std::int32_t(left), std::int32_t(top), std::int32_t(right),
                         std::int32_t(bottom)};
    }

    void select_object(Params& p)
    {
        const int slot = p.u16(0);
        const Object* o = object(slot);
        if (p.bad() || !o)
            return;
        switch (o->kind) {
        case Kind::pen:
            dc_.pen = slot;
            break;
        case Kind::brush:
            dc_.brush = slot;
            break;
        case Kind::font:
            dc_.font = o->font;
            dc_.font_selected = true;
            break;
        case Kind::region: { // SelectObject of a region is SelectClipRgn
            emit(EmfRecord(EMR_EXTSELECTCLIPRGN).u32(0).u32(5));
            EmfRecord r(EMR_INTERSECTCLIPRECT);
            put_rect(r, rect(o->region.left, o->region.top, o->region.right, o->region.bottom));
            emit(std::move(r));
            return;
        }
        default:
            return;
        }
        select(handle_of(slot));
    }

    void delete_object(Params& p)
    {
        const int slot = p.u16(0);
        const Object* o = object(slot);
        if (p.bad() || !o)
            return;
        const Kind kind = o->kind;
        objects_[std::size_t(slot)].kind = Kind::free;
        free_slots_.insert(std::size_t(slot));
        if (kind == Kind::pen || kind == Kind::brush || kind == Kind::font) {
            // The DC keeps drawing with a deleted selection's look; make that the default's.
            if (kind == Kind::pen && dc_.pen == slot) {
                dc_.pen = -1;
                select(default_pen);
            } else if (kind == Kind::brush && dc_.brush == slot) {
                dc_.brush = -1;
                select(default_brush);
            }
            emit(EmfRecord(EMR_DELETEOBJECT).u32(handle_of(slot)));
        }
        if (dc_.palette == slot)
            dc_.palette = -1;
    }

    std::vector<PointL> points(Params& p, std::size_t at, std::size_t count)
    {
        std::vector<PointL> out;
        if (at > p.size() || count > (p.size() - at) / 4) {
            p.bytes(p.size(), 1); // marks the record bad
            return out;
        }
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(point(p.i16(at + i * 4), p.i16(at + i * 4 + 2)));
        return out;
    }

    void poly(Params& p, bool polygon)
    {
        const std::size_t count = std::size_t(std::max<std::int16_t>(p.i16(0), 0));
        const std::vector<PointL> pts = points(p, 2, count);
        if (p.bad() || pts.size() < 2)
            return;
        EmfRecord r(polygon ? EMR_POLYGON : EMR_POLYLINE);
        put_rect(r, bounds_of(pts));
        r.u32(std::uint32_t(pts.size()));
        for (const PointL& pt : pts)
            r.i32(pt.x).i32(pt.y);
        emit(std::move(r));
    }

    void poly_polygon(Params& p)
    {
        const std::size_t polygons = p.u16(0);
        std::vector<std::uint32_t> counts;
        std::size_t total = 0;
        for (std::size_t i = 0; i < polygons && !p.bad(); ++i) {
            const std::uint16_t n = p.u16(2 + i * 2);
            counts.push_back(n);
            total += n;
        }
        const std::vector<PointL> pts = points(p, 2 + polygons * 2, total);
        if (p.bad() || pts.empty())
            return;
        EmfRecord r(EMR_POLYPOLYGON);
        put_rect(r, bounds_of(pts));
        r.u32(std::uint32_t(counts.size())).u32(std::uint32_t(pts.size()));
        for (std::uint32_t n : counts)
            r.u32(n);
        for (const PointL& pt : pts)
            r.i32(pt.x).i32(pt.y);
        emit(std::move(r));
    }

    void ext_text_out(Params& p)
    {
        const double y = p.i16(0), x = p.i16(2);
        const std::size_t count = std::size_t(std::max<std::int16_t>(p.i16(4), 0));
        const std::uint16_t options = p.u16(6);
        std::size_t at = 8;
        std::optional<RectL> box;
        if (options & (eto_opaque | eto_clipped)) {
            const double left = p.i16(8), top = p.i16(10), right = p.i16(12), bottom = p.i16(14);
            box = rect(left, top, right, bottom);
            at += 8;
        }
        const std::string_view text = p.bytes(at, count);
        if (p.bad())
            return;
        at += (count + 1) / 2 * 2;
        std::vector<double> dx;
        if (at + count * 2 <= p.size())
            for (std::size_t i = 0; i < count; ++i)
                dx.push_back(p.i16(at + i * 2));
        if ((options & eto_opaque) && box)
            fill(*box, dc_.bk_colour);
        if (count > 0)
            text_out(x, y, text, dx, options & eto_clipped, box);
    }

    // Draws `text` at (x, y), logical, with the DC's font, colours and alignment; `dx` holds the
    // advance after each byte when the record gives it.
    void text_out(double x, double y, std::string_view text, const std::vector<double>& dx,
                  std::uint16_t options, std::optional<RectL> clip)
    {
        if (text.empty() || full_)
            return;
        const DecodedText decoded = decode_text(text, dc_.font.encoding);
        if (decoded.units.empty())
            return;
        // Advances in logical units, per UTF-16 unit: a character's bytes' advances together.
        const double em = dc_.font.height < 0   ? -double(dc_.font.height)
                          : dc_.font.height > 0 ? dc_.font.height * 0.85
                                                : 12.0 / std::max(1e-9, std::abs(scale_y() / fine));
        std::vector<double> advance(decoded.units.size(), 0.0);
        for (std::size_t i = 0; i < decoded.units.size(); ++i) {
            if (i + 1 < decoded.units.size() && decoded.first_byte[i + 1] == decoded.first_byte[i])
                continue; // the first of a surrogate pair: the second carries the advance
            const std::size_t from = decoded.first_byte[i];
            const std::size_t to =
                i + 1 < decoded.units.size() ? decoded.first_byte[i + 1] : text.size();
            if (!dx.empty()) {
                for (std::size_t b = from; b < to && b < dx.size(); ++b)
                    advance[i] += dx[b];
            } else {
                advance[i] = (decoded.units[i] < 0x0370 ? 0.55 : 1.0) * em;
            }
        }
        double width = 0;
        for (double a : advance)
            width += a;

        const bool update_cp = dc_.text_align & ta_updatecp;
        if (update_cp) {
            x = dc_.x;
            y = dc_.y;
        }
        const std::uint16_t horizontal = dc_.text_align & ta_center;
        const std::uint16_t vertical = dc_.text_align & ta_baseline;
        // Device units from here on; text runs left to right whatever the mapping's signs.
        const double sx = std::abs(scale_x());
        const double sy = std::abs(scale_y());
        double left = device_x(x);
        if (horizontal == ta_center)
            left -= width * sx / 2;
        else if (horizontal == ta_right)
            left -= width * sx;
        const double cell = (dc_.font.height > 0 ? dc_.font.height : em * 1.2) * sy;
        const double ascent = cell * 0.8;
        double baseline = device_y(y);
        if (vertical == 0) // TA_TOP
            baseline += ascent;
        else if (vertical == ta_bottom)
            baseline -= cell - ascent;
        if (update_cp && horizontal != ta_center)
            dc_.x += horizontal == ta_right ? -width : width;

        if (dc_.bk_mode == opaque_mode)
            fill({clamp_device(left), clamp_device(baseline - ascent),
                  clamp_device(left + width * sx), clamp_device(baseline - ascent + cell)},
                 dc_.bk_colour);
        // libemf2svg draws the text from its left end on the baseline: set that alignment.
        emit(EmfRecord(EMR_SETTEXTALIGN).u32(ta_baseline));
        const RectL bounds = {clamp_device(left), clamp_device(baseline - ascent),
                              clamp_device(left + width * sx),
                              clamp_device(baseline - ascent + cell)};
        if (dx.empty()) {
            text_record(bounds, left, baseline, decoded.units, advance, sx, options, clip);
            return;
        }
        // libemf2svg sets a string as one run and ignores the advances, which equation and
        // table writers space characters with: one record a character keeps them in place.
        double offset = 0;
        for (std::size_t i = 0; i < decoded.units.size();) {
            std::size_t end = i + 1;
            while (end < decoded.units.size() && decoded.first_byte[end] == decoded.first_byte[i])
                ++end;
            const std::u16string_view piece(decoded.units.data() + i, end - i);
            const std::vector<double> piece_advance(advance.begin() + std::ptrdiff_t(i),
                                                    advance.begin() + std::ptrdiff_t(end));
            double piece_width = 0;
            for (double a : piece_advance)
                piece_width += a;
            const double piece_left = left + offset * sx;
            const RectL piece_bounds = {clamp_device(piece_left), bounds.top,
                                        clamp_device(piece_left + piece_width * sx), bounds.bottom};
            text_record(piece_bounds, piece_left, baseline, piece, piece_advance, sx, options,
                        clip);
            offset += piece_width;
            i = end;
        }
    }

    void text_record(const RectL& bounds, double left, double baseline, std::u16string_view units,
                     const std::vector<double>& advance, double sx, std::uint16_t options,
                     std::optional<RectL> clip)
    {
        EmfRecord r(EMR_EXTTEXTOUTW);
        put_rect(r, bounds);
        r.u32(1).f32(1.0f).f32(1.0f); // GM_COMPATIBLE, no extra scale
        r.i32(clamp_device(left)).i32(clamp_device(baseline));
        r.u32(std::uint32_t(units.size()));
        const std::size_t string_offset_at = r.size();
        r.u32(0).u32(options);
        put_rect(r, clip.value_or(RectL{}));
        const std::size_t dx_offset_at = r.size();
        r.u32(0);
        r.set_u32(string_offset_at, std::uint32_t(r.size()));
        for (char16_t unit : units)
            r.u16(unit);
        if (units.size() % 2)
            r.u16(0);
        r.set_u32(dx_offset_at, std::uint32_t(r.size()));
        for (double a : advance)
            r.i32(clamp_device(a * sx));
        emit(std::move(r));
    }

    void pattern_blit(std::uint32_t rop, const RectL& area)
    {
        if (rop == patcopy)
            fill(area, std::nullopt);
        else if (rop == blackness)
            fill(area, 0x000000);
        else if (rop == whiteness)
            fill(area, 0xFFFFFF);
        // the rest only mixes with what is drawn already
    }

    void dib_bitblt(Params& p)
    {
        const std::uint32_t rop = p.u32(0);
        const double src_y = p.i16(4), src_x = p.i16(6);
        // Without a bitmap the record has a reserved word more, and is a pattern fill.
        const bool with_bitmap = p.size() > 18;
        const std::size_t at = with_bitmap ? 8 : 10;
        const double h = p.i16(at), w = p.i16(at + 2), y = p.i16(at + 4), x = p.i16(at + 6);
        if (p.bad())
            return;
        if (!with_bitmap) {
            pattern_blit(rop, rect(x, y, x + w, y + h));
            return;
        }
        const std::string_view dib = p.rest(at + 8);
        if (!p.bad())
            blit(rop, 0, dib, {src_x, src_y, w, h}, x, y, w, h);
    }

    void dib_stretchblt(Params& p)
    {
        const std::uint32_t rop = p.u32(0);
        const bool with_bitmap = p.size() > 22;
        const double src_h = p.i16(4), src_w = p.i16(6), src_y = p.i16(8), src_x = p.i16(10);
        const std::size_t at = with_bitmap ? 12 : 14;
        const double h = p.i16(at), w = p.i16(at + 2), y = p.i16(at + 4), x = p.i16(at + 6);
        if (p.bad())
            return;
        if (!with_bitmap) {
            pattern_blit(rop, rect(x, y, x + w, y + h));
            return;
        }
        const std::string_view dib = p.rest(at + 8);
        if (!p.bad())
            blit(rop, 0, dib, {src_x, src_y, src_w, src_h}, x, y, w, h);
    }

    struct Source {
        double x, y, w, h;
    };

    // The DIB decoded, while the picture's budget of redrawn pixels lasts.
    std::optional<Bgra> redrawn(const Dib& dib)
    {
        const std::uint64_t pixels =
            std::uint64_t(dib.width) * std::uint64_t(std::abs(std::int64_t(dib.height)));
        if (pixels > max_redrawn_pixels - redrawn_pixels_)
            return std::nullopt;
        auto image = decode_dib(dib, palette_entries());
        if (image)
            redrawn_pixels_ += pixels;
        return image;
    }

    // Draws a DIB into the logical rectangle (x, y, w, h). Raster operations that mix with the
    // picture below (the AND mask and XOR image of an icon) become transparency, which is what
    // they amount to over a blank page; a mirrored or cropped source is redrawn here.
    void blit(std::uint32_t rop, std::uint16_t usage, std::string_view bytes, Source src, double x,
              double y, double w, double h)
    {
        auto dib = parse_dib(bytes, usage);
        if (!dib || full_)
            return;
        const double left = device_x(x), right = device_x(x + w);
        const double top = device_y(y), bottom = device_y(y + h);
        const bool mirror_x = right < left;
        const bool mirror_y = bottom < top;
        const std::int32_t dib_h = std::abs(dib->height);
        const bool whole = src.x == 0 && src.y == 0 && src.w == dib->width && src.h == dib_h;
        const bool mixing =
            rop == srcand || rop == srcpaint || rop == srcinvert || rop == notsrccopy;
        const RectL area = normalised(
            {clamp_device(left), clamp_device(top), clamp_device(right), clamp_device(bottom)});
        if (area.right == area.left || area.bottom == area.top)
            return;
        std::string info(dib->info), bits(dib->bits);
        std::int32_t cx = dib->width, cy = dib_h, sx0 = 0, sy0 = 0;
        const bool redraw =
            mixing || mirror_x || mirror_y || !whole || dib->header_size == 12 || usage == 1;
        if (redraw) {
            auto image = redrawn(*dib);
            if (!image)
                return;
            // The source rectangle counts rows from the bottom of a bottom-up DIB.
            std::int32_t x0 = std::clamp<std::int32_t>(std::int32_t(src.x), 0, image->width);
            std::int32_t w0 =
                std::clamp<std::int32_t>(std::int32_t(std::abs(src.w)), 0, image->width - x0);
            std::int32_t y0 = std::int32_t(src.y);
            std::int32_t h0 = std::int32_t(std::abs(src.h));
            if (dib->height > 0)
                y0 = image->height - y0 - h0;
            y0 = std::clamp<std::int32_t>(y0, 0, image->height);
            h0 = std::clamp<std::int32_t>(h0, 0, image->height - y0);
            if (w0 == 0 || h0 == 0)
                return;
            Bgra out;
            out.width = w0;
            out.height = h0;
            out.pixels.resize(std::size_t(w0) * std::size_t(h0) * 4);
            for (std::int32_t row = 0; row < h0; ++row)
                for (std::int32_t col = 0; col < w0; ++col) {
                    const std::int32_t from_x = x0 + (mirror_x ? w0 - 1 - col : col);
                    const std::int32_t from_y = y0 + (mirror_y ? h0 - 1 - row : row);
                    const unsigned char* s =
                        image->pixels.data() +
                        (std::size_t(from_y) * std::size_t(image->width) + std::size_t(from_x)) * 4;
                    unsigned char* d = out.pixels.data() +
                                       (std::size_t(row) * std::size_t(w0) + std::size_t(col)) * 4;
                    std::memcpy(d, s, 4);
                    const bool white = s[0] == 255 && s[1] == 255 && s[2] == 255;
                    const bool black = s[0] == 0 && s[1] == 0 && s[2] == 0;
                    if ((rop == srcand && white) ||
                        ((rop == srcpaint || rop == srcinvert) && black))
                        d[0] = d[1] = d[2] = d[3] = 0;
                    if (rop == notsrccopy)
                        d[0] = 255 - d[0], d[1] = 255 - d[1], d[2] = 255 - d[2];
                }
            auto encoded = png_dib(out);
            if (!encoded)
                return;
            std::tie(info, bits) = std::move(*encoded);
            cx = w0;
            cy = h0;
        } else if (!whole) {
            sx0 = std::int32_t(src.x);
            sy0 = std::int32_t(src.y);
        }
        EmfRecord r(EMR_STRETCHDIBITS);
        put_rect(r, area);
        r.i32(area.left).i32(area.top).i32(sx0).i32(sy0).i32(cx).i32(cy);
        const std::uint32_t header_size = 80;
        r.u32(header_size).u32(std::uint32_t(info.size()));
        r.u32(header_size + std::uint32_t(info.size())).u32(std::uint32_t(bits.size()));
        r.u32(0).u32(srccopy); // DIB_RGB_COLORS
        r.i32(area.right - area.left).i32(area.bottom - area.top);
        r.bytes(info).bytes(bits);
        emit(std::move(r));
    }

    std::string_view wmf_;
    std::size_t first_record_;
    Frame frame_;
    Dc dc_;
    std::vector<Dc> saved_;
    std::vector<Object> objects_;
    std::set<std::size_t> free_slots_; // freed slots below objects_.size()
    std::size_t handles_ = first_slot_handle;
    std::string body_;
    std::size_t records_ = 0;
    bool full_ = false;
    bool cut_off_ = false;
    std::uint64_t redrawn_pixels_ = 0;
};

std::string size_words(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

WmfToEmfResult wmf_to_emf(std::string_view wmf)
{
    WmfToEmfResult result;
    try {
        std::size_t at = 0;
        bool placeable = false;
        Frame frame;
        if (wmf.size() >= 22 && le_u32(wmf, 0) == 0x9AC6CDD7) {
            placeable = true;
            const double left = le_i16(wmf, 6), top = le_i16(wmf, 8), right = le_i16(wmf, 10),
                         bottom = le_i16(wmf, 12);
            const double inch = le_u16(wmf, 14);
            frame.window_x = std::min(left, right);
            frame.window_y = std::min(top, bottom);
            frame.window_w = std::abs(right - left);
            frame.window_h = std::abs(bottom - top);
            if (inch > 0) {
                frame.width = std::llround(frame.window_w * metafile_dpi / inch);
                frame.height = std::llround(frame.window_h * metafile_dpi / inch);
            }
            at = 22;
        }
        if (wmf.size() < at + 18 || (le_u16(wmf, at) != 1 && le_u16(wmf, at) != 2) ||
            le_u16(wmf, at + 2) != 9 ||
            (le_u16(wmf, at + 4) != 0x0300 && le_u16(wmf, at + 4) != 0x0100)) {
            result.reason = "not a WMF picture: no metafile header";
            return result;
        }
        at += 18;

        // The window the records set before drawing frames a bare WMF and maps a placeable one.
        bool window_seen = false;
        bool origin_seen = false;
        RecordWalker walker(wmf, at);
        while (auto record = walker.next()) {
            Params p(record->params);
            if (record->function == META_SETMAPMODE && !window_seen) {
                const int mode = p.u16(0);
                if (!p.bad() && mode >= 1 && mode <= 8)
                    frame.map_mode = mode;
            } else if (record->function == META_SETWINDOWORG && !origin_seen) {
                const double y = p.i16(0), x = p.i16(2);
                if (!p.bad()) {
                    frame.window_x = x;
                    frame.window_y = y;
                    origin_seen = true;
                }
            } else if (record->function == META_SETWINDOWEXT && !window_seen) {
                const double h = p.i16(0), w = p.i16(2);
                if (!p.bad() && w != 0 && h != 0) {
                    frame.window_w = w;
                    frame.window_h = h;
                    window_seen = true;
                }
            }
            if (window_seen && origin_seen)
                break;
        }
        if (!placeable || frame.width == 0 || frame.height == 0) {
            if (!window_seen) {
                result.reason = "the WMF picture gives no size: no placeable header and no "
                                "window extent";
                return result;
            }
            const double per_inch = units_per_inch(frame.map_mode);
            const double scale = per_inch > 0 ? metafile_dpi / per_inch : 1.0;
            frame.width = std::llround(std::abs(frame.window_w) * scale);
            frame.height = std::llround(std::abs(frame.window_h) * scale);
        }
        if (frame.width < 1 || frame.height < 1) {
            result.reason =
                "the WMF picture is empty: " + size_words(frame.width, frame.height) + " pixels";
            return result;
        }
        if (!placeable && units_per_inch(frame.map_mode) == 0)
            frame.map_mode = 8; // a bare WMF's window fills the picture
        Translator translator(wmf, at, frame);
        result.emf = translator.run();
        result.cut_off = translator.cut_off();
    } catch (const std::bad_alloc&) {
        result.emf.clear();
        result.reason = "out of memory while translating the WMF picture";
    }
    return result;
}

} // namespace pixelsieve::decoder
