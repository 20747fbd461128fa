// What the engine and the decoder helper say to each other: the request header both ways, the
// answer records as the helper writes them, the helper's own reading of requests that are cut
// short, out of shape or too large, and its PNG against the bound the engine holds it to.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decoder/PicturePng.h"
#include "engine/helper/DecoderProtocol.h"
#include "engine/image/DecoderProcess.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::decoder {
namespace {

// Builds the little-endian bytes these tests expect, lowest byte first: le(0x01020304, 4) gives 04
// 03 02 01. It works by shifting rather than copying memory, so the result doesn't depend on the
// machine's byte order. At most 8 bytes can be asked for, since a shift by 64 or more is
// undefined.
std::string le(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// ---- the request header ---------------------------------------------------------------------

struct RoundTrip {
    const char* name;
    Kind kind;
    std::uint32_t dpi;
    std::uint32_t max_side;
    std::uint64_t max_pixels;
    // Kept apart from the other fields because Request has no place for it: the encoder takes it
    // as an argument and the decoder hands it back through a reference.
    std::uint64_t payload_size;
};

// Encodes each row and decodes it again. The row with the largest values uses max_payload_size
// itself, which must still be accepted; HeadersOutOfShapeAreRefused covers one byte more.
TEST(DecoderRequest, HeaderComesBackAsItWasWritten)
{
    const RoundTrip cases[] = {
        {"svg with nothing capped", Kind::svg, 96, 0, 0, 0},
        {"emf capped", Kind::emf, 96, 4096, 100'000'000, 12345},
        {"wmf at 300 dpi", Kind::wmf, 300, 1, 1, 1},
        {"wmf svg device, largest values", Kind::wmf_svg, 0xFFFFFFFF, 0xFFFFFFFF,
         0xFFFFFFFFFFFFFFFF, max_payload_size},
        {"a test kind", Kind::test_answer, 96, 0, 0, 7},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        Request request;
        request.kind = c.kind;
        request.dpi = c.dpi;
        request.max_side = c.max_side;
        request.max_pixels = c.max_pixels;
        const std::string header = encode_request_header(request, c.payload_size);
        ASSERT_EQ(header.size(), request_header_size);
        // Starts at 0, so in the rows with a payload a decoder that never set it would be noticed.
        std::uint64_t payload_size = 0;
        const std::optional<Request> read = decode_request_header(header, payload_size);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, c.kind);
        EXPECT_EQ(read->dpi, c.dpi);
        EXPECT_EQ(read->max_side, c.max_side);
        EXPECT_EQ(read->max_pixels, c.max_pixels);
        EXPECT_EQ(payload_size, c.payload_size);
        // The header only announces the payload's size; its bytes follow separately, so decoding
        // the header alone must leave the payload empty.
        EXPECT_TRUE(read->payload.empty());
    }
}

TEST(DecoderRequest, HeadersOutOfShapeAreRefused)
{
    Request request;
    request.kind = Kind::emf;
    const std::string good = encode_request_header(request, 100);
    // Overwrites bytes of a copy of the good header in place. As the replacement is as long as
    // what it replaces, the header keeps its length and a refusal comes from the changed field,
    // not from the size. The offsets used below are the wire layout: magic at 0, version at 4,
    // kind at 5, dpi at 8 and payload size at 28.
    const auto with = [&](std::size_t at, const std::string& bytes) {
        std::string header = good;
        header.replace(at, bytes.size(), bytes);
        return header;
    };
    const struct {
        const char* name;
        std::string header;
    } cases[] = {
        {"empty", ""},
        {"one byte short", good.substr(0, request_header_size - 1)},
        {"one byte long", good + '\0'},
        {"garbage", std::string(request_header_size, 'x')},
        {"another magic", with(0, "PXDR")},
        {"another version", with(4, std::string(1, '\x03'))},
        {"kind 0", with(5, std::string(1, '\0'))},
        {"kind after the last drawing kind", with(5, std::string(1, '\x05'))},
        {"kind before the test kinds", with(5, std::string(1, '\x63'))},
        {"kind after the test kinds", with(5, std::string(1, '\x6B'))},
        {"dpi 0", with(8, le(0, 4))},
        {"payload one byte over the largest", with(28, le(max_payload_size + 1, 8))},
        {"payload of 2^64 - 1 bytes", with(28, le(~std::uint64_t(0), 8))},
    };
    // The kinds form two separate ranges, so the rows probe just outside both ends of each: 0 and
    // 5 for the drawing kinds, 0x63 and 0x6B for the test kinds. The payload of 2^64 - 1 bytes is
    // there because adding anything to it wraps round to a small number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t payload_size = 0;
        EXPECT_FALSE(decode_request_header(c.header, payload_size));
    }
}

// ---- the answer records ---------------------------------------------------------------------

TEST(DecoderAnswer, RecordsAreLaidOutAsTheEngineReadsThem)
{
    // The explicit length is needed because the flag byte is a NUL, which would otherwise end the
    // literal: tag, flag, length byte and 7 letters make 10. A hex escape takes in every hex digit
    // that follows, so this spelling works only for names that don't begin with 0-9 or a-f.
    EXPECT_EQ(stage_record("librsvg", false), std::string("L\0\x07librsvg", 10));
    EXPECT_EQ(stage_record("libwmf", true), std::string("L\x01\x06libwmf", 9));
    // A library's name is cut at what its length byte can say.
    EXPECT_EQ(stage_record(std::string(300, 'a'), false),
              std::string("L\0\xFF", 3) + std::string(255, 'a'));

    // Tag, flag, then width and height in four bytes each. The height has four different bytes so
    // that a swapped byte order would show.
    EXPECT_EQ(picture_header(2, 0x01020304, false),
              std::string("P\0", 2) + le(2, 4) + le(0x01020304, 4));
    EXPECT_EQ(picture_header(1, 1, true).substr(0, 2), std::string("P\x01", 2));
    // read_answer steps over the header by this constant, so it has to match what is really
    // written.
    EXPECT_EQ(picture_header(1, 1, false).size(), picture_header_size);
    // A piece has no tag, only its length in four bytes. A length of 0 is the piece that ends the
    // PNG.
    EXPECT_EQ(piece_header(max_piece_size), le(max_piece_size, 4));
    EXPECT_EQ(piece_header(0), le(0, 4));

    // Unlike a stage's name, a reason has a four-byte length, so it may be longer than 255 bytes.
    EXPECT_EQ(failure_record("no", false), std::string("F\0", 2) + le(2, 4) + "no");
    EXPECT_EQ(failure_record("gd!", true), std::string("F\x01", 2) + le(3, 4) + "gd!");
}

// A run of control characters becomes a single space, and a run at either end vanishes: in the
// first row CR, LF and tab between the letters give one space and the last LF gives nothing. Text
// made only of control characters ends up empty.
TEST(DecoderAnswer, AReasonIsOneLineAndCutAtItsLargest)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"a\r\n\tb\n", "a b"},
        {"plain", "plain"},
        {"\n\nleading and trailing\n", "leading and trailing"},
        {"one\x01\x02two", "one two"},
        {"a  b", "a  b"}, // spaces are the text's own
        {"\n\t\r", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one_line(c.text), c.line) << c.text;

    // The length field has to hold the size after the cut. With the uncut size a reader would wait
    // for 100 bytes that never come.
    const std::string record = failure_record(std::string(max_reason_size + 100, 'r'), false);
    EXPECT_EQ(record,
              std::string("F\0", 2) + le(max_reason_size, 4) + std::string(max_reason_size, 'r'));
    // Shows that failure_record cleans the reason itself, before measuring it: 9 characters go in,
    // and the length says 8 because the last line break is gone.
    EXPECT_EQ(failure_record("line\none\n", false), std::string("F\0", 2) + le(8, 4) + "line one");
}

// ---- the helper reading a request ------------------------------------------------------------

struct HelperRun {
    bool finished = false;
    // Stays -1 when the helper could not be started, so it can't be mistaken for a clean exit.
    int exit_code = -1;
    std::string output;
};

// Runs the real helper program once: the whole input goes to its standard input and its standard
// output is collected. A start that fails or a run that takes over a minute leaves finished false,
// which callers must check before they trust the other fields.
HelperRun run_helper(const std::string& input)
{
    QProcess process;
    process.start(QString::fromStdString(platform::to_utf8(engine::decoder_program())),
                  QStringList());
    HelperRun run;
    if (!process.waitForStarted(20000))
        return run;
    process.write(input.data(), qint64(input.size()));
    // Gives the helper its end of input once everything is written. Without it, a helper waiting
    // for the rest of a request cut short would block until the timeout.
    process.closeWriteChannel();
    run.finished = process.waitForFinished(60000);
    run.exit_code = process.exitCode();
    const QByteArray output = process.readAllStandardOutput();
    // Copied by size, since the records contain NUL bytes.
    run.output.assign(output.constData(), std::size_t(output.size()));
    return run;
}

// The payload size is only what the header claims; callers append the bytes themselves and may
// send fewer.
std::string header_for(Kind kind, std::uint64_t payload_size)
{
    Request request;
    request.kind = kind;
    return encode_request_header(request, payload_size);
}

// Two outcomes are told apart. Input that ends too early gives exit code 2 and no output; a
// complete header that is refused is answered with a failure record, and the helper exits with 0
// because it did answer.
TEST(DecoderHelper, RequestsCutShortOutOfShapeOrTooLargeAreNoPicture)
{
    const std::string out_of_shape =
        failure_record("the decoder helper got a request out of shape", false);
    std::string too_large = header_for(Kind::test_echo, 4);
    too_large.replace(28, 8, le(max_payload_size + 1, 8));
    const struct {
        const char* name;
        std::string input;
        int exit_code;
        std::string output;
    } cases[] = {
        // Nobody to answer: the engine tells a helper that ended without an answer itself.
        {"no request", "", 2, ""},
        {"header cut short", header_for(Kind::test_echo, 4).substr(0, 20), 2, ""},
        {"payload cut short", header_for(Kind::test_echo, 8) + "rgba", 2, ""},
        {"garbage header", std::string(request_header_size, '\xAB') + "rgba", 0, out_of_shape},
        {"payload larger than the helper reads", too_large + "rgba", 0, out_of_shape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperRun run = run_helper(c.input);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.output, c.output);
    }
}

// The answer's records read back: the stages, then the picture's size and PNG.
struct ReadAnswer {
    std::vector<std::string> stages;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string png;
    bool whole = false; // the PNG ended with its empty piece, and nothing came after
};

// Walks the records in order and stops at the first thing out of place, returning what it has so
// far. Only an answer read to its very end sets whole, so tests check that before using the PNG.
ReadAnswer read_answer(const std::string& answer)
{
    ReadAnswer read;
    std::size_t at = 0;
    while (at + 3 <= answer.size() && answer[at] == stage_tag) {
        // Without the cast, a length byte above 127 would be negative where char is signed and
        // turn into an enormous size.
        const std::size_t length = static_cast<unsigned char>(answer[at + 2]);
        read.stages.push_back(answer.substr(at + 3, length));
        at += 3 + length;
    }
    // The size test must come first: a stage name cut short can leave the position beyond the end,
    // where the tag must not be read.
    if (at + picture_header_size > answer.size() || answer[at] != picture_tag)
        return read;
    read.width = read_u32(answer, at + 2);
    read.height = read_u32(answer, at + 6);
    at += picture_header_size;
    while (at + 4 <= answer.size()) {
        const std::size_t length = read_u32(answer, at);
        at += 4;
        if (length == 0) {
            read.whole = at == answer.size();
            break;
        }
        // Compared with what is left instead of adding the length to the position, so a huge
        // length can't wrap round.
        if (length > max_piece_size || length > answer.size() - at)
            break;
        read.png += answer.substr(at, length);
        at += length;
    }
    return read;
}

TEST(DecoderHelper, APictureComesBackAsItsPngInPieces)
{
    // Three RGBA pixels, translucent among them: test_echo draws them as a row.
    const std::string pixels("\xFF\x00\x00\xFF"
                             "\x00\x80\x00\x80"
                             "\x01\x02\x03\x00",
                             12);
    const HelperRun run = run_helper(header_for(Kind::test_echo, pixels.size()) + pixels);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0);
    const ReadAnswer answer = read_answer(run.output);
    EXPECT_EQ(answer.stages, std::vector<std::string>{"libtest"});
    EXPECT_EQ(answer.width, 3u);
    EXPECT_EQ(answer.height, 1u);
    ASSERT_TRUE(answer.whole);
    EXPECT_LE(answer.png.size(), largest_png(3, 1));
    QImage image;
    ASSERT_TRUE(
        image.loadFromData(QByteArray(answer.png.data(), qsizetype(answer.png.size())), "PNG"));
    // Qt picks the format when loading, so the image is brought to plain R, G, B, A bytes. This
    // format isn't premultiplied, which keeps the colour 1, 2, 3 of the fully transparent pixel.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.constScanLine(0)), 12), pixels);
}

// ---- the PNG writer against the engine's bound -----------------------------------------------

Picture noise_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(std::size_t(width) * height * 4);
    for (auto& byte : picture.rgba) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    return picture;
}

TEST(DecoderAnswer, ThePngFitsTheEngineBoundAndReadsBackExactly)
{
    // The opposite of the noise: 8000 equal bytes, which deflate to very little.
    Picture flat;
    flat.width = 1000;
    flat.height = 2;
    flat.rgba.assign(std::size_t(1000) * 2 * 4, 0x7F);
    const Picture pictures[] = {noise_picture(1, 1, 1), noise_picture(3, 2, 2),
                                noise_picture(257, 13, 3), noise_picture(700, 700, 4), flat};
    for (const PngStyle& style : {answer_png_style, bitmap_png_style}) {
        for (const Picture& picture : pictures) {
            SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                         (style.one_idat ? " as a bitmap" : " as an answer"));
            std::size_t largest_piece = 0;
            std::string png;
            ASSERT_TRUE(write_picture_png(
                picture,
                [&](const char* data, std::size_t size) {
                    largest_piece = std::max(largest_piece, size);
                    png.append(data, size);
                },
                style));
            // read_answer gives up on a piece larger than this, so the writer must never hand one
            // over.
            EXPECT_LE(largest_piece, max_piece_size);
            // Noise does not deflate: this is the bound at its tightest.
            EXPECT_LE(png.size(), largest_png(picture.width, picture.height));
            // Writing in pieces and writing at once have to give the same bytes.
            EXPECT_EQ(picture_png(picture, style), png);
            QImage image;
            ASSERT_TRUE(image.loadFromData(QByteArray(png.data(), qsizetype(png.size())), "PNG"));
            image = image.convertToFormat(QImage::Format_RGBA8888);
            ASSERT_EQ(image.width(), int(picture.width));
            ASSERT_EQ(image.height(), int(picture.height));
            for (std::uint32_t y = 0; y < picture.height; ++y)
                ASSERT_EQ(std::memcmp(image.constScanLine(int(y)),
                                      picture.rgba.data() + std::size_t(y) * picture.width * 4,
                                      std::size_t(picture.width) * 4),
                          0)
                    << "row " << y;
        }
    }
}

} // namespace
} // namespace pixelsieve::decoder
