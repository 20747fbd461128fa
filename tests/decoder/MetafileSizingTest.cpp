// The frame a metafile's headers give (engine/helper/MetafileFrame) and the helper's sizing of
// it: normal, empty, negative and huge frames, headers missing or cut short, placeable WMFs
// and bare ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "decoder/MetafileSizing.h"
#include "decoder/TranslationFrame.h"
#include "engine/helper/MetafileFrame.h"
#include "tests/support/WmfBuilder.h"

namespace pixelsieve::decoder {
namespace {

using test::WmfBuilder;

// Overwrites four bytes in place, lowest first. The string must already reach at + 4, since
// operator[] doesn't grow it.
void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// An EMR_HEADER with these rclBounds and a reference device of `pixels` on `millimetres`
// (its width; the height is the same).
std::string emf_header(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       std::int32_t pixels, std::int32_t millimetres)
{
    std::string header(108, '\0');
    // The record type, 1, and the record's own size come first; the tests below change single
    // fields of this header by their offsets. Fields not set here stay zero.
    put32(header, 0, 1);
    put32(header, 4, 108);
    // The cast keeps a negative coordinate's bit pattern, so -1 is stored as FF FF FF FF.
    put32(header, 8, std::uint32_t(left));
    put32(header, 12, std::uint32_t(top));
    put32(header, 16, std::uint32_t(right));
    put32(header, 20, std::uint32_t(bottom));
    put32(header, 40, 0x464D4520); // " EMF"
    put32(header, 72, std::uint32_t(pixels));
    put32(header, 76, std::uint32_t(pixels));
    put32(header, 80, std::uint32_t(millimetres));
    put32(header, 84, std::uint32_t(millimetres));
    return header;
}

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

struct EmfCase {
    const char* name;
    std::string emf;
    unsigned dpi;
    long long width, height;          // pixels the extent checks take
    double drawn_width, drawn_height; // what libemf2svg sizes the SVG by
    // Judged by the whole pixel counts, not by the drawn size: the one-pixel frame is drawn 0 wide
    // and still isn't empty.
    bool empty;
};

// The bounds include both edges, so 0 to 99 is 100 pixels wide, while the drawn size is the plain
// difference, 99. Both are scaled by the request's dpi over the device's: 1920 pixels on 254 mm
// are 192 dpi, so at 96 dpi 200 units become 100 pixels and the drawn 199 become 99.5. Edges in
// the wrong order give zero or less, as 0 - 100 + 1 = -99, and count as empty. The huge frame is
// 2^32 wide, which needs more than 32 bits.
TEST(MetafileSizing, EmfFramesAtTheRequestsDpi)
{
    // 960 pixels on 254 mm is a 96-dpi reference device; 1920 on 254 mm one of 192 dpi.
    const EmfCase cases[] = {
        {"normal", emf_header(0, 0, 99, 49, 960, 254), 96, 100, 50, 99, 49, false},
        {"normal at 192 dpi", emf_header(0, 0, 99, 49, 960, 254), 192, 200, 100, 198, 98, false},
        {"finer reference device", emf_header(0, 0, 199, 99, 1920, 254), 96, 100, 50, 99.5, 49.5,
         false},
        {"one pixel", emf_header(5, 5, 5, 5, 960, 254), 96, 1, 1, 0, 0, false},
        {"zero", emf_header(10, 10, 9, 9, 960, 254), 96, 0, 0, -1, -1, true},
        {"negative", emf_header(100, 0, 0, 50, 960, 254), 96, -99, 51, -100, 50, true},
        {"no reference device: one unit a pixel", emf_header(0, 0, 9, 19, 0, 0), 96, 10, 20, 9, 19,
         false},
        {"huge", emf_header(int_min, int_min, int_max, int_max, 960, 254), 96, 4294967296LL,
         4294967296LL, 4294967295.0, 4294967295.0, false},
    };
    for (const EmfCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(is_emf(c.emf));
        EXPECT_FALSE(is_wmf(c.emf));
        // A size is given even for an empty frame; deciding that there is nothing to draw is left
        // to not_empty.
        const std::optional<MetafileSize> size = emf_size(c.emf, c.dpi);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        EXPECT_DOUBLE_EQ(size->drawn_width, c.drawn_width);
        EXPECT_DOUBLE_EQ(size->drawn_height, c.drawn_height);
        EXPECT_EQ(not_empty(size->width, size->height), !c.empty);
    }
    EXPECT_EQ(empty_picture(-99, 51), "the metafile's picture is empty: -99 x 51 pixels");
}

TEST(MetafileSizing, EmfHeadersCutShortOrOfAnotherKindGiveNoFrame)
{
    const std::string emf = emf_header(0, 0, 99, 49, 960, 254);
    // The last field needed, the device's height in millimetres, lies at 84 to 87. A header of 88
    // bytes is therefore just enough and one of 87 is not.
    EXPECT_FALSE(emf_size(emf.substr(0, 87), 96));
    EXPECT_TRUE(emf_size(emf.substr(0, 88), 96));
    EXPECT_FALSE(is_emf(emf.substr(0, 87)));
    std::string unsigned_emf = emf;
    put32(unsigned_emf, 40, 0x20464D45); // the signature's bytes reversed
    EXPECT_FALSE(is_emf(unsigned_emf));
    // Everything but the record type is as in the good header, so the signature alone must not be
    // enough.
    std::string other_record = emf;
    put32(other_record, 0, 2);
    EXPECT_FALSE(is_emf(other_record));
}

struct WmfCase {
    const char* name;
    std::string wmf;
    // The frame GDI+ draws in, or none; and the size of the translation to EMF, or 0.
    std::optional<WmfFrame> frame;
    // A width of 0 stands for a translation that gives a reason in words instead of a size.
    long long translated_width, translated_height;
};

// For the rows below, records is where the METAHEADER starts: 22 after a placeable header, 0 in a
// bare file.
WmfFrame frame_of(std::size_t records, int left, int top, int right, int bottom, int per_inch)
{
    WmfFrame frame;
    frame.records = records;
    frame.left = left;
    frame.top = top;
    frame.right = right;
    frame.bottom = bottom;
    frame.units_per_inch = per_inch;
    return frame;
}

// A placeable file takes its frame from its box and units per inch, a bare one from its window
// records at 96 units an inch. Window origin and extent are added: origin 400 with extent -200
// puts the bottom at 200. The frame keeps such a flip, while the translated size is positive. The
// huge box is 65535 units at 1 to the inch, so 65535 * 96 = 6291360 pixels. Units of 0x8000 are
// negative as a signed 16-bit number, and give no frame.
TEST(MetafileSizing, WmfFramesPlaceableOrBare)
{
    const WmfCase cases[] = {
        // Twips: 1440 to the inch, 96 pixels.
        {"placeable", WmfBuilder().placeable(0, 0, 1440, 720, 1440).bytes(),
         frame_of(22, 0, 0, 1440, 720, 1440), 96, 48},
        {"placeable with its box turned round",
         WmfBuilder().placeable(100, 50, -100, -50, 96).bytes(),
         frame_of(22, 100, 50, -100, -50, 96), 200, 100},
        {"placeable box wins over the window",
         WmfBuilder().placeable(0, 0, 96, 48, 96).window(0, 0, 5000, 5000).bytes(),
         frame_of(22, 0, 0, 96, 48, 96), 96, 48},
        {"placeable huge", WmfBuilder().placeable(-32768, -32768, 32767, 32767, 1).bytes(),
         frame_of(22, -32768, -32768, 32767, 32767, 1), 6291360, 6291360},
        {"placeable without units per inch", WmfBuilder().placeable(0, 0, 10, 10, 0).bytes(),
         std::nullopt, 0, 0},
        {"placeable with negative units per inch",
         WmfBuilder().placeable(0, 0, 10, 10, 0x8000).bytes(), std::nullopt, 0, 0},
        // A bare WMF is one unit a 96-dpi pixel, its window where the records set it.
        {"bare", WmfBuilder().window(0, 0, 300, 120).bytes(), frame_of(0, 0, 0, 300, 120, 96), 300,
         120},
        {"bare with an origin and a flipped extent",
         WmfBuilder().window(-50, 400, 250, -200).bytes(), frame_of(0, -50, 400, 200, 200, 96), 250,
         200},
        {"bare huge", WmfBuilder().window(0, 0, 32767, 32767).bytes(),
         frame_of(0, 0, 0, 32767, 32767, 96), 32767, 32767},
        // GDI+ draws nothing of an empty window; the translation takes it for no size at all.
        {"bare zero", WmfBuilder().window(7, 7, 0, 0).bytes(), frame_of(0, 7, 7, 7, 7, 96), 0, 0},
        {"bare without a window", WmfBuilder().rectangle(0, 0, 10, 10).bytes(), std::nullopt, 0, 0},
        {"missing header", std::string("GIF89a") + std::string(40, '\0'), std::nullopt, 0, 0},
    };
    for (const WmfCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WmfFrame> frame = wmf_frame(c.wmf);
        // Has to stop the test on a mismatch, because the expected frame is dereferenced below
        // whenever one was read.
        ASSERT_EQ(frame.has_value(), c.frame.has_value());
        if (frame) {
            EXPECT_EQ(frame->records, c.frame->records);
            EXPECT_EQ(frame->left, c.frame->left);
            EXPECT_EQ(frame->top, c.frame->top);
            EXPECT_EQ(frame->right, c.frame->right);
            EXPECT_EQ(frame->bottom, c.frame->bottom);
            EXPECT_EQ(frame->units_per_inch, c.frame->units_per_inch);
        }
        const auto translated = translation_frame(c.wmf);
        if (c.translated_width == 0) {
            EXPECT_TRUE(std::holds_alternative<std::string>(translated));
            // Also passes over the empty window, where a frame exists but the translation has no
            // size to compare with.
            continue;
        }
        // The reason is fetched only when the check fails; on success the variant holds no string
        // and std::get would throw.
        ASSERT_TRUE(std::holds_alternative<TranslationFrame>(translated))
            << std::get<std::string>(translated);
        const auto& sized = std::get<TranslationFrame>(translated);
        EXPECT_EQ(sized.width, c.translated_width);
        EXPECT_EQ(sized.height, c.translated_height);
        // Where both size the picture, GDI+ and the translation give it the same size.
        ASSERT_TRUE(frame);
        // The edges may be in either order, hence the absolute value. For the twips row this is
        // 1440 * 96 / 1440 = 96.
        EXPECT_EQ(std::abs(frame->right - frame->left) * 96LL / frame->units_per_inch, sized.width);
        EXPECT_EQ(std::abs(frame->bottom - frame->top) * 96LL / frame->units_per_inch,
                  sized.height);
    }
}

TEST(MetafileSizing, WmfHeadersAreRecognisedWholeOnly)
{
    const std::string bare = WmfBuilder().window(0, 0, 10, 10).bytes();
    const std::string placeable = WmfBuilder().placeable(0, 0, 10, 10, 96).bytes();
    // Takes the bytes by value, so each row changes its own copy and the shared files stay as
    // built.
    const auto with16 = [](std::string bytes, std::size_t at, std::uint16_t value) {
        bytes[at] = char(value & 0xFF);
        bytes[at + 1] = char(value >> 8);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        bool wmf;
    } cases[] = {
        {"bare", bare, true},
        {"bare on disk", with16(bare, 0, 2), true},
        {"bare Windows 2", with16(bare, 4, 0x0100), true},
        {"placeable", placeable, true},
        // The placeable header alone says it is one; its METAHEADER is read later.
        {"placeable header alone", placeable.substr(0, 22), true},
        {"placeable header cut short", placeable.substr(0, 21), false},
        {"bare header cut short", bare.substr(0, 17), false},
        {"bare of another type", with16(bare, 0, 3), false},
        {"bare with another header size", with16(bare, 2, 10), false},
        {"bare of another version", with16(bare, 4, 0x0200), false},
        {"empty", "", false},
    };
    // The rows change one field at a time: type at 0, header size in words at 2, version at 4.
    // Types 1 and 2 pass and 3 doesn't. The shortened ones stop one byte before the end of their
    // header, 22 bytes for a placeable one and 18 for a METAHEADER.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_wmf(c.bytes), c.wmf);
        EXPECT_FALSE(is_emf(c.bytes));
    }
    // The METAHEADER of a placeable file is found behind its 22-byte header and not at the start.
    // An offset beyond the end must simply give false, although the size minus that offset would
    // wrap round.
    EXPECT_TRUE(is_metaheader(placeable, 22));
    EXPECT_FALSE(is_metaheader(placeable, 0));
    EXPECT_FALSE(is_metaheader(placeable, placeable.size() + 1));
}

// The field lies 12 bytes into the METAHEADER and counts 16-bit words, so the claim is doubled
// before it is held against the file's size. A placeable file has it at 22 + 12.
TEST(MetafileSizing, ALargestRecordBeyondTheFileIsALie)
{
    const std::string bare = WmfBuilder().window(0, 0, 10, 10).rectangle(0, 0, 5, 5).bytes();
    const std::string placeable =
        WmfBuilder().placeable(0, 0, 10, 10, 96).rectangle(0, 0, 5, 5).bytes();
    EXPECT_FALSE(largest_record_lie(bare));
    EXPECT_FALSE(largest_record_lie(placeable));

    std::string lying = bare;
    // 0x40000000 words are 2147483648 bytes, one more than a signed 32-bit number can hold.
    put32(lying, 12, 0x40000000); // words: 2 GiB
    EXPECT_EQ(largest_record_lie(lying),
              "the WMF header claims a largest record of 2147483648 bytes in a file of " +
                  std::to_string(bare.size()) + " bytes");
    std::string lying_placeable = placeable;
    // The smallest claim that is too large: in a file of 100 bytes it would be 51 words, or 102
    // bytes.
    put32(lying_placeable, 22 + 12, std::uint32_t(placeable.size() / 2 + 1));
    EXPECT_TRUE(largest_record_lie(lying_placeable));
    // As large as the file is possible.
    std::string whole = bare;
    put32(whole, 12, std::uint32_t(bare.size() / 2));
    EXPECT_FALSE(largest_record_lie(whole));
    // Too short to tell: libwmf says so itself.
    EXPECT_FALSE(largest_record_lie(lying.substr(0, 17)));
    EXPECT_FALSE(largest_record_lie(lying_placeable.substr(0, 22 + 17)));
}

// A cap of 0 means none. Otherwise both sides shrink by one factor, the smaller that the two caps
// ask for: 8000 x 2000 under a side of 4096 is scaled by 0.512 to 4096 x 1024, and 200 x 200 under
// 10000 pixels by 0.5 to 100 x 100. With both caps, 8192 x 8192 could be 4096 a side, but a
// million pixels allow only 1000.
TEST(MetafileSizing, DrawnSizeIsCappedKeepingItsShape)
{
    const struct {
        const char* name;
        // Fractions are allowed, as the drawn size of a metafile needn't be whole.
        double width, height;
        std::uint32_t max_side;
        std::uint64_t max_pixels;
        unsigned capped_width, capped_height;
    } cases[] = {
        {"within the caps", 100, 50, 4096, 0, 100, 50},
        {"long side", 8000, 2000, 4096, 0, 4096, 1024},
        {"long side upright", 1000, 16384, 4096, 0, 250, 4096},
        {"pixels", 200, 200, 0, 10000, 100, 100},
        {"both", 8192, 8192, 4096, 1'000'000, 1000, 1000},
        {"huge and thin", 1e12, 1, 4096, 0, 4096, 1},
        {"below a pixel", 0.2, 0.3, 4096, 0, 1, 1},
        {"nothing capped", 30000, 20000, 0, 0, 30000, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request;
        request.max_side = c.max_side;
        request.max_pixels = c.max_pixels;
        // No side may come out as 0: the thin picture's height shrinks to about 0.000000004 and is
        // raised to 1, and 0.2 x 0.3 becomes 1 x 1 although no cap applies.
        const auto [width, height] = capped(c.width, c.height, request);
        EXPECT_EQ(width, c.capped_width);
        EXPECT_EQ(height, c.capped_height);
    }
}

} // namespace
} // namespace pixelsieve::decoder
