// WMF pictures translated into EMF: the records that come out, and the pictures the EMF path
// draws from them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/WmfToEmf.h"
#include "engine/image/MetafileRasterizer.h"
#include "engine/image/VipsRuntime.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnderWine.h"
#include "tests/support/WmfBuilder.h"

namespace pixelsieve::engine {
namespace {

using decoder::wmf_to_emf;
using decoder::WmfToEmfResult;
using test::WmfBuilder;

constexpr std::uint32_t emr_header = 1;
constexpr std::uint32_t emr_eof = 14;
constexpr std::uint32_t emr_setbkmode = 18;
constexpr std::uint32_t emr_settextcolor = 24;
constexpr std::uint32_t emr_createbrushindirect = 39;
constexpr std::uint32_t emr_extcreatefontindirectw = 82;
constexpr std::uint32_t emr_exttextoutw = 84;
constexpr std::uint32_t emr_polygon = 3;
constexpr std::uint32_t emr_rectangle = 43;
constexpr std::uint32_t emr_savedc = 33;
constexpr std::uint32_t emr_restoredc = 34;
constexpr std::uint32_t emr_stretchdibits = 81;

std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

struct EmfRecord {
    std::uint32_t type = 0;
    std::string bytes; // the whole record
};

// The records of an EMF, checked to tile the file exactly.
std::vector<EmfRecord> emf_records(const std::string& emf)
{
    std::vector<EmfRecord> records;
    std::size_t at = 0;
    while (at + 8 <= emf.size()) {
        const std::uint32_t type = u32_at(emf, at);
        const std::uint32_t size = u32_at(emf, at + 4);
        EXPECT_GE(size, 8u);
        EXPECT_EQ(size % 4, 0u);
        EXPECT_LE(at + size, emf.size());
        if (size < 8 || at + size > emf.size())
            break;
        records.push_back({type, emf.substr(at, size)});
        at += size;
    }
    EXPECT_EQ(at, emf.size()) << "records do not end where the file does";
    EXPECT_FALSE(records.empty());
    if (!records.empty()) {
        EXPECT_EQ(records.front().type, emr_header);
        EXPECT_EQ(records.back().type, emr_eof);
        EXPECT_EQ(u32_at(emf, 48), emf.size()) << "nBytes";
        EXPECT_EQ(u32_at(emf, 52), records.size()) << "nRecords";
    }
    return records;
}

std::vector<EmfRecord> of_type(const std::vector<EmfRecord>& records, std::uint32_t type)
{
    std::vector<EmfRecord> found;
    for (const EmfRecord& r : records)
        if (r.type == type)
            found.push_back(r);
    return found;
}

// The UTF-16 string of one EMR_EXTTEXTOUTW.
std::u16string text_of(const EmfRecord& r)
{
    const std::uint32_t count = u32_at(r.bytes, 44);
    const std::uint32_t offset = u32_at(r.bytes, 48);
    std::u16string text;
    for (std::uint32_t i = 0; i < count && offset + 2 * i + 1 < r.bytes.size(); ++i)
        text += char16_t(static_cast<unsigned char>(r.bytes[offset + 2 * i]) |
                         (static_cast<unsigned char>(r.bytes[offset + 2 * i + 1]) << 8));
    return text;
}

// Every string the EMF draws, one after another.
std::u16string all_text(const std::string& emf)
{
    std::u16string text;
    for (const EmfRecord& r : of_type(emf_records(emf), emr_exttextoutw))
        text += text_of(r);
    return text;
}

std::u16string face_of(const EmfRecord& font)
{
    std::u16string face;
    for (std::size_t at = 12 + 28; at + 1 < font.bytes.size() && face.size() < 32; at += 2) {
        const char16_t unit = char16_t(static_cast<unsigned char>(font.bytes[at]) |
                                       (static_cast<unsigned char>(font.bytes[at + 1]) << 8));
        if (!unit)
            break;
        face += unit;
    }
    return face;
}

WmfToEmfResult translated(const std::string& wmf)
{
    WmfToEmfResult result = wmf_to_emf(wmf);
    EXPECT_TRUE(result.reason.empty()) << result.reason;
    EXPECT_FALSE(result.emf.empty());
    return result;
}

// ---- text ----------------------------------------------------------------------------------

struct CharsetCase {
    const char* name;
    std::uint8_t charset;
    std::string face;
    std::string bytes;
    std::u16string expected;
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class WmfTextCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(WmfTextCharset, TextComesOutAsTheFontsCharsetReadsIt)
{
    const CharsetCase& c = GetParam();
    for (const bool with_dx : {false, true}) {
        SCOPED_TRACE(with_dx ? "with advances" : "without advances");
        const std::vector<std::int16_t> dx =
            with_dx ? std::vector<std::int16_t>(c.bytes.size(), 10) : std::vector<std::int16_t>{};
        const std::string wmf = WmfBuilder()
                                    .window(0, 0, 400, 100)
                                    .font(-20, c.charset, c.face)
                                    .select(0)
                                    .ext_text_out(10, 10, c.bytes, dx)
                                    .bytes();
        EXPECT_EQ(all_text(translated(wmf).emf), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, WmfTextCharset,
    ::testing::Values(
        // 日本語 in Shift_JIS
        CharsetCase{"ShiftJis", 128, "MS Gothic", "\x93\xfa\x96\x7b\x8c\xea", u"日本語"},
        // ｶﾅ: half-width katakana are single CP932 bytes among double ones
        CharsetCase{"ShiftJisHalfWidth", 128, "MS Gothic", "\xb6\x82\xa0\xc5", u"ｶあﾅ"},
        CharsetCase{"Hangul", 129, "Gulim", "\xc7\xd1\xb1\xb9", u"한국"},
        CharsetCase{"Gb2312", 134, "SimSun", "\xd6\xd0\xce\xc4", u"中文"},
        CharsetCase{"Big5", 136, "PMingLiU", "\xa4\xa4\xa4\xe5", u"中文"},
        CharsetCase{"Ansi", 0, "Arial", "caf\xe9 \x80", u"café €"},
        CharsetCase{"Cyrillic", 204, "Arial", "\xcc\xe8\xf0", u"Мир"},
        // DEFAULT_CHARSET from a Chinese system: the face tells GBK
        CharsetCase{"DefaultWithChineseFace", 1, "Microsoft YaHei UI", "\xd0\xc2\xbd\xa8", u"新建"},
        CharsetCase{"DefaultWithLatinFace", 1, "Arial", "na\xefve", u"naïve"},
        // Symbol's own code points become the Unicode characters they draw
        CharsetCase{"Symbol", 2, "Symbol", "a\xb4p", u"α×π"},
        // a lead byte at the end has no trail byte: replaced, the text before kept
        CharsetCase{"ShiftJisCutLeadByte", 128, "MS Gothic", "\x93\xfa\x93", u"日\uFFFD"}));

TEST(WmfToEmf, FaceNameIsReadInTheFontsCharsetToo)
{
    // ＭＳ ゴシック as a Japanese writer stores it
    const std::string face = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
    const std::string emf =
        translated(WmfBuilder().window(0, 0, 100, 100).font(-12, 128, face).bytes()).emf;
    const auto fonts = of_type(emf_records(emf), emr_extcreatefontindirectw);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(face_of(fonts[0]), u"ＭＳ ゴシック");
}

TEST(WmfToEmf, TextColourAndBackgroundModeSurvive)
{
    const std::string wmf = WmfBuilder()
                                .window(0, 0, 200, 50)
                                .text_colour(0x000000FF) // red
                                .bk_mode(1)              // TRANSPARENT
                                .ext_text_out(5, 5, "Hi")
                                .bytes();
    const auto records = emf_records(translated(wmf).emf);
    std::optional<std::uint32_t> colour, mode;
    for (const EmfRecord& r : records) {
        if (r.type == emr_settextcolor)
            colour = u32_at(r.bytes, 8);
        if (r.type == emr_setbkmode)
            mode = u32_at(r.bytes, 8);
        if (r.type == emr_exttextoutw)
            break; // what holds when the text is drawn
    }
    EXPECT_EQ(colour, 0x000000FFu);
    EXPECT_EQ(mode, 1u);
}

// ---- size ----------------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    std::string wmf;
    int width;
    int height;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class WmfSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WmfSize, PictureHasTheFilesOwnSizeAt96Dpi)
{
    const SizeCase& c = GetParam();
    const std::string emf = translated(c.wmf).emf;
    ASSERT_GE(emf.size(), 108u);
    const auto left = std::int32_t(u32_at(emf, 8)), top = std::int32_t(u32_at(emf, 12));
    const auto right = std::int32_t(u32_at(emf, 16)), bottom = std::int32_t(u32_at(emf, 20));
    const auto pixels = std::int32_t(u32_at(emf, 72)), millimetres = std::int32_t(u32_at(emf, 80));
    ASSERT_GT(pixels, 0);
    ASSERT_GT(millimetres, 0);
    const double per_pixel = pixels * 25.4 / millimetres / 96.0; // device units per 96-dpi pixel
    EXPECT_NEAR((right - left) / per_pixel, c.width, 0.5);
    EXPECT_NEAR((bottom - top) / per_pixel, c.height, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WmfSize,
    ::testing::Values(
        // a bare WMF (an ActiveX control's preview) is as large as its window
        SizeCase{"BareFromWindowExtent", WmfBuilder().window(0, 0, 300, 120).bytes(), 300, 120},
        SizeCase{"BareWithOriginAndFlippedExtent", WmfBuilder().window(-50, 400, 250, -200).bytes(),
                 250, 200},
        // MM_LOMETRIC: tenths of a millimetre, 254 to the inch
        SizeCase{"BareMetric",
                 WmfBuilder().record(test::wmf_setmapmode, {2}).window(0, 0, 254, 508).bytes(), 96,
                 192},
        SizeCase{"PlaceableFromBoundingBox",
                 WmfBuilder().placeable(0, 0, 1440, 720, 1440).window(0, 0, 1440, 720).bytes(), 96,
                 48},
        SizeCase{"PlaceableBoxWinsOverWindow",
                 WmfBuilder().placeable(-100, -50, 100, 50, 96).window(0, 0, 5000, 5000).bytes(),
                 200, 100}));

TEST(WmfToEmf, RefusesPicturesWithoutSize)
{
    const struct {
        const char* name;
        std::string wmf;
        const char* reason_has;
    } cases[] = {
        {"not a metafile", std::string("GIF89a") + std::string(40, '\0'), "not a WMF"},
        {"bare without a window", WmfBuilder().rectangle(0, 0, 10, 10).bytes(), "no size"},
        {"empty window", WmfBuilder().window(0, 0, 0, 0).bytes(), "no size"},
        {"header cut short", WmfBuilder().window(0, 0, 10, 10).bytes().substr(0, 12), "not a WMF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WmfToEmfResult result = wmf_to_emf(c.wmf);
        EXPECT_TRUE(result.emf.empty());
        EXPECT_NE(result.reason.find(c.reason_has), std::string::npos) << result.reason;
    }
}

// ---- damaged records -------------------------------------------------------------------------

std::string record_claiming(std::uint32_t words, std::uint16_t function, const std::string& rest)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += char((words >> (8 * i)) & 0xFF);
    out += char(function & 0xFF);
    out += char(function >> 8);
    return out + rest;
}

TEST(WmfToEmf, LyingRecordsAreSkippedOrEndThePicture)
{
    const auto base = [] {
        return WmfBuilder().window(0, 0, 100, 100).ext_text_out(1, 1, "before");
    };
    const struct {
        const char* name;
        std::string wmf;
        std::u16string text; // what is still drawn
    } cases[] = {
        // a polygon claiming 1000 points in a record holding 2
        {"polygon count past its record",
         base().record(test::wmf_polygon, {1000, 1, 1, 5, 5}).ext_text_out(1, 1, "after").bytes(),
         u"beforeafter"},
        // a text claiming 200 bytes in a record holding 2
        {"text count past its record",
         base()
             .record(test::wmf_exttextout, {1, 1, 200, 0, 0x4141})
             .ext_text_out(1, 1, "after")
             .bytes(),
         u"beforeafter"},
        // a font record cut before its charset still takes its slot
        {"font cut short",
         base()
             .record(test::wmf_createfontindirect, {-12})
             .select(0)
             .ext_text_out(1, 1, "after")
             .bytes(),
         u"beforeafter"},
        // a record whose size runs past the file ends the picture there
        {"record past the end",
         base().raw(record_claiming(0x7FFFFFFF, test::wmf_exttextout, "xx")).bytes(false),
         u"before"},
        {"record shorter than its header", base().raw(record_claiming(1, 0x0A32, "")).bytes(),
         u"before"},
        {"no EOF", base().bytes(false), u"before"},
        // RestoreDC with nothing saved, select and delete of slots never made
        {"unbalanced state records",
         base()
             .record(test::wmf_restoredc, {-1})
             .select(7)
             .remove(9)
             .ext_text_out(1, 1, "after")
             .bytes(),
         u"beforeafter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WmfToEmfResult result = wmf_to_emf(c.wmf);
        ASSERT_TRUE(result.reason.empty()) << result.reason;
        EXPECT_EQ(all_text(result.emf), c.text);
        const auto polygons = of_type(emf_records(result.emf), emr_polygon);
        EXPECT_TRUE(polygons.empty());
    }
}

TEST(WmfToEmf, EveryCutOfAPictureTranslatesOrIsRefused)
{
    const std::string wmf = WmfBuilder()
                                .placeable(0, 0, 100, 100, 96)
                                .window(0, 0, 100, 100)
                                .solid_brush(0x00FF0000)
                                .select(0)
                                .record(test::wmf_polygon, {3, 0, 0, 50, 0, 50, 50})
                                .font(-12, 128, "MS Gothic")
                                .select(1)
                                .ext_text_out(1, 1, "\x93\xfa\x96\x7b", {8, 8, 8, 8})
                                .bytes();
    for (std::size_t length = 0; length <= wmf.size(); ++length) {
        const WmfToEmfResult result = wmf_to_emf(wmf.substr(0, length));
        EXPECT_NE(result.emf.empty(), result.reason.empty()) << length;
        if (!result.emf.empty())
            emf_records(result.emf); // checks the records tile the file
    }
}

// ---- bounds on what the translation keeps -----------------------------------------------------

// A WMF that repeated SaveDC 40 million times made a saved DC of each (10.5 GiB): GDI saves no
// deeper than its quota of objects, and a RestoreDC after the failed saves restores what was
// saved last.
TEST(WmfToEmfBounds, SaveDcSavesNoDeeperThanGdi)
{
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 100);
    std::string saves;
    for (std::size_t i = 0; i < decoder::max_saved_states + 5000; ++i)
        saves += std::string("\x03\0\0\0\x1e\0", 6);
    wmf.raw(saves).record(test::wmf_restoredc, {-1}).rectangle(0, 0, 10, 10);

    const auto records = emf_records(translated(wmf.bytes()).emf);

    EXPECT_EQ(of_type(records, emr_savedc).size(), decoder::max_saved_states);
    const auto restores = of_type(records, emr_restoredc);
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(std::int32_t(u32_at(restores[0].bytes, 8)), -1);
    EXPECT_EQ(of_type(records, emr_rectangle).size(), 1u);
}

// 1,000 ExtTextOut records of 32,767 characters with their advances made one EMF record a
// character, 2.7 GB of EMF: it is cut off at its limit, a whole picture up to there.
TEST(WmfToEmfBounds, TheEmfIsCutOffAtItsLimit)
{
    WmfBuilder wmf;
    wmf.window(0, 0, 1000, 1000);
    const std::string text(32767, 'A');
    const std::vector<std::int16_t> advances(text.size(), 10);
    for (int i = 0; i < 8; ++i)
        wmf.ext_text_out(10, std::int16_t(10 + i), text, advances);
    wmf.record(test::wmf_polygon, {3, 0, 0, 10, 0, 0, 10}); // after the cut

    const WmfToEmfResult result = wmf_to_emf(wmf.bytes());

    ASSERT_TRUE(result.reason.empty()) << result.reason;
    EXPECT_TRUE(result.cut_off);
    EXPECT_LE(result.emf.size(), decoder::max_emf_size);
    const auto records = emf_records(result.emf);
    EXPECT_GT(of_type(records, emr_exttextoutw).size(), 50'000u);
    EXPECT_TRUE(of_type(records, emr_polygon).empty());
    EXPECT_FALSE(
        translated(WmfBuilder().window(0, 0, 10, 10).ext_text_out(1, 1, "a").bytes()).cut_off);
}

// 500 one-bit DIBs of 2048 x 2048 under SRCAND were each decoded and deflated anew, 98 s: the
// picture's budget of redrawn pixels takes the first eight; the rest, which only a redraw
// draws, are left out.
TEST(WmfToEmfBounds, RedrawnBitmapsStopAtTheirBudget)
{
    constexpr std::uint32_t srcand = 0x008800C6;
    const std::string dib = test::one_bit_dib(2048, 2048);
    WmfBuilder wmf;
    wmf.window(0, 0, 1000, 1000);
    for (int i = 0; i < 10; ++i)
        wmf.stretch_dib(0, 0, 1000, 1000, dib, srcand);

    const auto records = emf_records(translated(wmf.bytes()).emf);

    EXPECT_EQ(of_type(records, emr_stretchdibits).size(),
              decoder::max_redrawn_pixels / (2048 * 2048));
}

// ---- objects -------------------------------------------------------------------------------

TEST(WmfToEmf, NewObjectsTakeTheLowestFreeSlot)
{
    // slots 0 and 1, then 0 freed: the third brush is slot 0, and selecting 0 picks it
    const std::string wmf = WmfBuilder()
                                .window(0, 0, 10, 10)
                                .solid_brush(0x000000FF)
                                .solid_brush(0x0000FF00)
                                .remove(0)
                                .solid_brush(0x00FF0000)
                                .select(0)
                                .rectangle(0, 0, 10, 10)
                                .select(1)
                                .rectangle(0, 0, 10, 10)
                                .bytes();
    const auto records = emf_records(translated(wmf).emf);
    // EMF handle of each brush colour, then the brush handle selected before each rectangle
    std::vector<std::pair<std::uint32_t, std::uint32_t>> brushes; // handle, colour
    std::vector<std::uint32_t> colours_drawn;
    std::uint32_t selected = 0;
    for (const EmfRecord& r : records) {
        if (r.type == emr_createbrushindirect)
            brushes.emplace_back(u32_at(r.bytes, 8), u32_at(r.bytes, 16));
        if (r.type == 37) // EMR_SELECTOBJECT
            selected = u32_at(r.bytes, 8);
        if (r.type == 43) { // EMR_RECTANGLE
            std::uint32_t colour = 0xDEAD;
            for (const auto& [handle, c] : brushes)
                if (handle == selected)
                    colour = c; // the latest brush made under that handle
            colours_drawn.push_back(colour);
        }
    }
    EXPECT_EQ(colours_drawn, (std::vector<std::uint32_t>{0x00FF0000, 0x0000FF00}));
}

// ---- drawn through the EMF path -----------------------------------------------------------------

struct Drawn {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    const unsigned char* at(int x, int y) const
    {
        return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
    int count(bool (*matches)(const unsigned char*)) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += matches(at(x, y));
        return n;
    }
};

std::optional<Drawn> draw_alone(const std::string& emf);

std::optional<Drawn> draw(const std::string& emf)
{
    EXPECT_FALSE(start_vips());
    std::optional<Drawn> drawn;
    run_vips_alone([&] { drawn = draw_alone(emf); });
    return drawn;
}

std::optional<Drawn> draw_alone(const std::string& emf)
{
    DecodeResult result = rasterize_metafile(emf);
    EXPECT_TRUE(result.image) << result.reason;
    if (!result.image)
        return std::nullopt;
    VipsImage* image = result.image.get();
    EXPECT_EQ(vips_image_get_bands(image), 4);
    EXPECT_EQ(vips_image_get_format(image), VIPS_FORMAT_UCHAR);
    if (vips_image_get_bands(image) != 4 || vips_image_get_format(image) != VIPS_FORMAT_UCHAR)
        return std::nullopt;
    Drawn drawn;
    drawn.width = vips_image_get_width(image);
    drawn.height = vips_image_get_height(image);
    // The picture is read from the helper's PNG as it is pulled.
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    EXPECT_EQ(size, std::size_t(drawn.width) * std::size_t(drawn.height) * 4);
    if (!memory)
        return std::nullopt;
    const auto* pixels = static_cast<const unsigned char*>(memory);
    drawn.rgba.assign(pixels, pixels + size);
    g_free(memory);
    return drawn;
}

bool red(const unsigned char* p)
{
    return p[3] > 200 && p[0] > 180 && p[1] < 80 && p[2] < 80;
}

bool yellow(const unsigned char* p)
{
    return p[3] > 200 && p[0] > 200 && p[1] > 200 && p[2] < 60;
}

bool clear(const unsigned char* p)
{
    return p[3] < 8;
}

std::string rgba_text(const unsigned char* p)
{
    return "rgba(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
           std::to_string(p[2]) + ", " + std::to_string(p[3]) + ")";
}

TEST(WmfToEmfDrawn, RedTextOnYellowBackgroundAtTheWindowsSize)
{
    // A bare WMF: window 240 x 60 in MM_ANISOTROPIC units that are pixels
    const std::string wmf = WmfBuilder()
                                .window(0, 0, 240, 60)
                                .font(-40, 0, "DejaVu Sans")
                                .select(0)
                                .text_colour(0x000000FF)
                                .bk_colour(0x0000FFFF)
                                .bk_mode(2) // OPAQUE
                                .text_out(10, 10, "WWWW")
                                .bytes();
    const auto drawn = draw(translated(wmf).emf);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 240);
    EXPECT_EQ(drawn->height, 60);
    EXPECT_GT(drawn->count(red), 100) << "the text colour is lost";
    EXPECT_GT(drawn->count(yellow), 100) << "the opaque background is lost";
    EXPECT_TRUE(clear(drawn->at(235, 55))) << "the picture outside the text is not clear";
}

TEST(WmfToEmfDrawn, FlippedWindowDrawsUpsideDown)
{
    // y grows upwards: the rectangle at logical y 0..50 lies in the picture's lower half
    const std::string wmf = WmfBuilder()
                                .placeable(0, 0, 100, 100, 96)
                                .window(0, 100, 100, -100)
                                .solid_brush(0x000000FF)
                                .select(0)
                                .null_pen()
                                .select(1)
                                .rectangle(0, 0, 100, 50)
                                .bytes();
    const auto drawn = draw(translated(wmf).emf);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 100);
    EXPECT_EQ(drawn->height, 100);
    EXPECT_TRUE(red(drawn->at(50, 75)));
    EXPECT_TRUE(clear(drawn->at(50, 25)));
}

// A 1-bit DIB of 2 x 2 (rows bottom-up): `bits` gives each row's two pixels in its top bits.
std::string mono_dib(unsigned char top_row, unsigned char bottom_row)
{
    std::string dib(40, '\0');
    dib[0] = 40;
    dib[4] = 2;                              // width
    dib[8] = 2;                              // height, bottom-up
    dib[12] = 1;                             // planes
    dib[14] = 1;                             // bits per pixel
    dib += std::string("\0\0\0\0", 4);       // colour 0: black
    dib += std::string("\xff\xff\xff\0", 4); // colour 1: white
    dib += std::string(1, char(bottom_row)) + std::string(3, '\0');
    dib += std::string(1, char(top_row)) + std::string(3, '\0');
    return dib;
}

// A 24-bit DIB of 2 x 2 whose top row is red, black and bottom row black, blue.
std::string colour_dib()
{
    std::string dib(40, '\0');
    dib[0] = 40;
    dib[4] = 2;
    dib[8] = 2;
    dib[12] = 1;
    dib[14] = 24;
    // bottom row first, blue green red, padded to 8 bytes
    dib += std::string("\0\0\0"
                       "\xff\0\0"
                       "\0\0",
                       8);
    dib += std::string("\0\0\xff"
                       "\0\0\0"
                       "\0\0",
                       8);
    return dib;
}

std::string stretch_blt(std::uint32_t rop, const std::string& dib)
{
    std::string params;
    auto put16 = [&params](std::uint16_t v) {
        params += char(v & 0xFF);
        params += char(v >> 8);
    };
    put16(std::uint16_t(rop & 0xFFFF));
    put16(std::uint16_t(rop >> 16));
    for (std::uint16_t v : {2, 2, 0, 0, 100, 100, 0, 0}) // source 2x2 at 0,0 onto 100x100 at 0,0
        put16(v);
    return params + dib;
}

TEST(WmfToEmfDrawn, IconMaskAndImageBecomeTransparency)
{
    if (test::under_wine())
        GTEST_SKIP() << "Wine's GDI+ draws no raster operation but a plain copy";
    // The mask is white (keep what is below) top right and bottom left, where the image is
    // black (change nothing): those stay clear; the others show the image.
    const std::string wmf =
        WmfBuilder()
            .window(0, 0, 100, 100)
            .record_bytes(test::wmf_dibstretchblt, stretch_blt(0x008800C6, mono_dib(0x40, 0x80)))
            .record_bytes(test::wmf_dibstretchblt, stretch_blt(0x00660046, colour_dib()))
            .bytes();
    const auto drawn = draw(translated(wmf).emf);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(red(drawn->at(25, 25))) << "top left shows the image";
    EXPECT_TRUE(clear(drawn->at(75, 25)))
        << "top right is masked out: " << rgba_text(drawn->at(75, 25));
    EXPECT_TRUE(clear(drawn->at(25, 75)))
        << "bottom left is masked out: " << rgba_text(drawn->at(25, 75));
    const unsigned char* blue = drawn->at(75, 75);
    EXPECT_TRUE(blue[3] > 200 && blue[2] > 200 && blue[0] < 60) << "bottom right shows the image";
}

TEST(WmfToEmfDrawn, PatternFillsLibemf2svgCannotDrawBecomeTheirMeanColour)
{
    // A 50 % black and white DIB pattern (as LibreOffice writes them), and a red horizontal
    // hatch on an opaque white background: one line in eight.
    std::string checker(40, '\0');
    checker[0] = 40;
    checker[4] = 8;
    checker[8] = 8;
    checker[12] = 1;
    checker[14] = 1;
    checker += std::string("\0\0\0\0\xff\xff\xff\0", 8);
    for (int row = 0; row < 8; ++row)
        checker += std::string(1, row % 2 ? '\x55' : '\xaa') + std::string(3, '\0');
    const std::string wmf =
        WmfBuilder()
            .window(0, 0, 100, 50)
            .null_pen()
            .select(0)
            .record_bytes(test::wmf_dibcreatepatternbrush, std::string("\x05\0\0\0", 4) + checker)
            .select(1)
            .rectangle(0, 0, 50, 50)
            .bk_colour(0x00FFFFFF)
            .record(test::wmf_createbrushindirect, {2, 0x00FF, 0, 0})
            .select(2)
            .rectangle(50, 0, 100, 50)
            .bytes();
    const auto drawn = draw(translated(wmf).emf);
    ASSERT_TRUE(drawn);
    const unsigned char* grey = drawn->at(25, 25);
    EXPECT_NEAR(grey[0], 128, 8) << rgba_text(grey);
    EXPECT_NEAR(grey[1], 128, 8) << rgba_text(grey);
    EXPECT_EQ(grey[3], 255);
    const unsigned char* pink = drawn->at(75, 25);
    EXPECT_EQ(pink[0], 255) << rgba_text(pink);
    EXPECT_NEAR(pink[1], 223, 8) << rgba_text(pink);
    EXPECT_NEAR(pink[2], 223, 8) << rgba_text(pink);
}

TEST(WmfToEmfDrawn, IntersectClipRectClipsAndExcludeClipRectHidesNothing)
{
    // Left: a red rectangle clipped to its top left quarter. Right: one with its middle
    // excluded, which libemf2svg would clip to instead; drawing it whole is the nearer picture.
    const std::string wmf = WmfBuilder()
                                .window(0, 0, 200, 100)
                                .solid_brush(0x000000FF)
                                .select(0)
                                .null_pen()
                                .select(1)
                                .record(test::wmf_savedc, {})
                                .record(test::wmf_intersectcliprect, {50, 50, 0, 0})
                                .rectangle(0, 0, 100, 100)
                                .record(test::wmf_restoredc, {-1})
                                .record(test::wmf_excludecliprect, {60, 160, 40, 140})
                                .rectangle(100, 0, 200, 100)
                                .bytes();
    const auto drawn = draw(translated(wmf).emf);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(red(drawn->at(25, 25)));
    EXPECT_TRUE(clear(drawn->at(75, 75))) << rgba_text(drawn->at(75, 75));
    EXPECT_TRUE(red(drawn->at(110, 10))) << rgba_text(drawn->at(110, 10));
    EXPECT_TRUE(red(drawn->at(190, 90))) << rgba_text(drawn->at(190, 90));
}

// ---- the corpus ----------------------------------------------------------------------------

TEST(WmfToEmfCorpus, CorpusPicturesTranslateAndDraw)
{
    const auto folder = test::corpus_path("metafiles/wmf");
    ASSERT_TRUE(std::filesystem::is_directory(folder))
        << "the corpus is missing: " << folder.string();
    const struct {
        const char* name;
        int width;
        int height;
        std::u16string text; // drawn somewhere in the picture
    } cases[] = {
        {"60677.wmf", 1693, 1143, u"航　空　情　報　高　度　化　計　画"},
        {"bug64693_image5.wmf", 120, 104, u"新建文本文档"},
        {"tika2605_image7.wmf", 700, 300, u""},
        {"santa.wmf", 181, 194, u""},
        {"64716_image2.wmf", 195, 49, u"×"},
        {"GeomLec1_image5.wmf", 641, 423, u"Parallel Lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wmf = test::read_bytes(folder / c.name);
        ASSERT_FALSE(wmf.empty()) << "the corpus file is missing";
        const WmfToEmfResult result = translated(wmf);
        const std::u16string text = all_text(result.emf);
        EXPECT_NE(text.find(c.text), std::u16string::npos);
        const auto drawn = draw(result.emf);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->width, c.width);
        EXPECT_EQ(drawn->height, c.height);
        EXPECT_LT(drawn->count(clear), drawn->width * drawn->height) << "nothing is drawn";
    }
}

} // namespace
} // namespace pixelsieve::engine
