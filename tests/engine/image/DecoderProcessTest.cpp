// run_decoder: the helper's picture or reason comes back; its crash, abort, early exit, endless
// loop, garbled answer or absence is a failure of that call only, naming the library.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/image/DecoderProcess.h"
#include "engine/image/ImageConversion.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnderWine.h"

namespace pixelsieve::engine {
namespace {

using namespace std::chrono_literals;
using decoder::Kind;

// Sets an environment variable for one scope and puts back what was there.
class ScopedVariable {
  public:
    // Reads the old value before writing the new one, as the environment holds one value for a
    // name and the old one would be lost. The environment belongs to the whole process, so the
    // tests here keep the object alive for as long as run_decoder or convert_image is to see the
    // value.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        // No value means that the variable is taken out of the environment for the scope, which
        // differs from setting it to an empty text.
        if (value)
            qputenv(name, QByteArray::fromStdString(*value));
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        // An empty old_ says that the variable was not set at the start, so it is removed again
        // rather than left behind with an empty value.
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }
    // A copy would put the old value back twice, the first time while the other object's scope
    // still runs.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests here pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

// Builds a request with the limits used throughout these tests. Payloads made on the spot are
// temporaries in the same full expression as run_decoder, so their bytes live until that call is
// over.
decoder::Request request_of(Kind kind, std::string_view payload = {})
{
    decoder::Request request;
    request.kind = kind;
    request.max_side = 4096;
    // The engine's own limit, not a smaller one for tests: huge_picture below has to exceed this
    // number to be refused.
    request.max_pixels = max_image_pixels;
    request.payload = payload;
    return request;
}

// Four bytes, lowest first, as the answers below hold their numbers: 20000 is 0x4E20 and becomes
// 20 4E 00 00.
std::string le32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
    return bytes;
}

// The RGBA samples of a PNG the helper gave back in memory.
std::string pixels_of(const std::string& png)
{
    // The decoder of the fixtures takes a path, so the PNG goes through a file. The folder ends
    // with this function; the samples are copied out before that.
    test::TempDir folder;
    if (!test::write_bytes(folder / "picture.png", png))
        return {};
    const auto image = test::decode_image(folder / "picture.png");
    // Each pixel must give four bytes, or the result could not be compared with the payload that
    // was echoed. An empty string stands for a failure and differs from the payload it is held
    // against.
    if (!image || image->bands != 4)
        return {};
    return std::string(image->pixels.begin(), image->pixels.end());
}

TEST(DecoderProcess, HandsBackThePictureOrTheReason)
{
    std::string big(3 << 20, '\0'); // more than a pipe holds at once, both ways
    // The pattern repeats after 251 bytes, an odd length that doesn't line up with blocks of a
    // power of two, so a block lost, doubled or put in the wrong place changes the picture.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    const DecoderOutcome echoed = run_decoder(request_of(Kind::test_echo, big), 20s);
    ASSERT_TRUE(echoed.ok) << echoed.reason;
    // The echo takes the payload as RGBA samples of a single row: 3145728 bytes are 786432 pixels.
    // The payload's length therefore has to be a multiple of four.
    EXPECT_EQ(echoed.width, int(big.size() / 4));
    EXPECT_EQ(echoed.height, 1);
    EXPECT_EQ(pixels_of(echoed.png), big);

    // A tag cut off in its middle can't be parsed, so this call takes the other way back: no
    // picture, but a reason that names the library.
    const DecoderOutcome refused = run_decoder(request_of(Kind::svg, "<svg"), 20s);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.reason.find("librsvg could not read the SVG picture"), std::string::npos)
        << refused.reason;
}

TEST(DecoderProcess, ConversionsOnSeveralThreadsEachGetTheirOwnAnswer)
{
    // First the answers are collected one at a time, then the same requests run side by side and
    // must give the same bytes.
    constexpr int threads = 4;
    std::vector<DecoderOutcome> outcomes(threads);
    std::vector<std::string> payloads;
    std::vector<std::string> alone; // each answer when nothing else runs
    for (int t = 0; t < threads; ++t) {
        // Length and letter both differ by thread, from 4000 bytes of "a" to 16000 of "d", so an
        // answer that reached the wrong caller can't match.
        payloads.push_back(std::string(4 * (t + 1) * 1000, char('a' + t)));
        alone.push_back(run_decoder(request_of(Kind::test_echo, payloads[t]), 20s).png);
        // Without bytes here the comparison at the end would prove nothing. Stopping is still
        // simple at this point, as no thread has been started.
        ASSERT_FALSE(alone[t].empty());
    }
    // outcomes and payloads have their final size before the first thread starts and each thread
    // writes its own element, so no lock is needed. The index is captured by value because the
    // loop goes on changing it.
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t] { outcomes[t] = run_decoder(request_of(Kind::test_echo, payloads[t]), 20s); });
    for (auto& worker : workers)
        worker.join();
    // The fatal checks wait until the joins are done: leaving the function with a joinable
    // std::thread would end the whole test program through std::terminate.
    for (int t = 0; t < threads; ++t) {
        ASSERT_TRUE(outcomes[t].ok) << outcomes[t].reason;
        // As bytes, not decoded: ThreadSanitizer allows no new threads (vips') after forks
        // in a process with threads.
        EXPECT_EQ(outcomes[t].png, alone[t]);
    }
}

// The engine holds neither the file nor the picture whole: the file goes to the helper from
// disk and the picture's PNG to a file, piece by piece.
TEST(DecoderProcess, TakesThePayloadFromAFileAndPutsThePictureInOne)
{
    test::TempDir folder;
    std::string big(5 << 20, '\0'); // several pieces each way
    // Again a pattern of odd length, here 253 bytes, so that pieces swapped or repeated on the way
    // through the files show up in the samples.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 % 253);
    ASSERT_TRUE(test::write_bytes(folder / "payload", big));
    // The request itself carries no payload. The pair of paths names the file to send and the file
    // that takes the picture, in that order.
    const DecoderOutcome echoed =
        run_decoder(request_of(Kind::test_echo), 20s, {folder / "payload", folder / "picture.png"});
    ASSERT_TRUE(echoed.ok) << echoed.reason;
    // The picture went to the file, so nothing of it may come back in memory as well.
    EXPECT_TRUE(echoed.png.empty());
    const auto image = test::decode_image(folder / "picture.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, int(big.size() / 4));
    EXPECT_EQ(std::string(image->pixels.begin(), image->pixels.end()), big);

    // With no such input file the call must come back with a reason of its own; just the start of
    // the reason is compared.
    const DecoderOutcome unread =
        run_decoder(request_of(Kind::test_echo), 20s, {folder / "missing", folder / "p.png"});
    EXPECT_FALSE(unread.ok);
    EXPECT_TRUE(unread.reason.starts_with("cannot read the file for the decoder helper"))
        << unread.reason;
}

// librsvg hands on libxml2's parse errors, which end in a line break; a reason is one line.
TEST(DecoderProcess, AReasonIsOneLine)
{
    // The g element is still open when svg closes, which is a parse error, and the text has line
    // breaks of its own that could find their way into the message.
    const DecoderOutcome broken = run_decoder(
        request_of(Kind::svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                              "height=\"4\"><g>\n<rect width=\"4\"\n height=\"4\"/></svg>\n"),
        20s);
    ASSERT_FALSE(broken.ok);
    EXPECT_NE(broken.reason.find("librsvg could not read the SVG picture"), std::string::npos)
        << broken.reason;
    // Breaks inside the reason count as well as the one at its end, and the next check sees to it
    // that a final break was not merely turned into a space.
    EXPECT_EQ(broken.reason.find_first_of("\r\n\t"), std::string::npos) << broken.reason;
    EXPECT_FALSE(broken.reason.ends_with(" ")) << broken.reason;
    // one_line itself: tests/decoder/DecoderProtocolTest.cpp
}

// For test_answer the payload is the raw answer that the helper sends back, which lets a case put
// any malformed bytes in front of run_decoder's parser. It is a std::string because these bytes
// include zeros.
struct EndingCase {
    const char* label;
    Kind kind;
    std::string payload;
    const char* reason; // the whole reason, or its start when it ends in "..."
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of a dump of the
// struct's bytes.
void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.label;
}

class HelperEnding : public ::testing::TestWithParam<EndingCase> {};

// Each way the helper can end without a good answer is a reason, within the time limit.
TEST_P(HelperEnding, IsAFailureReason)
{
    const EndingCase& c = GetParam();
    const auto started = std::chrono::steady_clock::now();
    // A short limit for the hang only: a sanitizer build starts the helper slowly.
    const auto limit = c.kind == Kind::test_hang ? 300ms : 20000ms;
    const DecoderOutcome outcome = run_decoder(request_of(c.kind, c.payload), limit);
    // Five seconds of slack on top of the limit: the hang has to be over within 5.3 seconds, the
    // other endings within 25. The steady clock isn't moved by changes of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit + 5s);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.png.empty());
    std::string expected = c.reason;
    // The dots are cut off and the rest is compared as a start: "libtest crashed (signal 8: ..."
    // leaves out the system's own words for the signal.
    if (expected.ends_with("...")) {
        expected.resize(expected.size() - 3);
        EXPECT_TRUE(outcome.reason.starts_with(expected)) << outcome.reason;
    } else {
        EXPECT_EQ(outcome.reason, expected);
    }
}

// The record ends after width and height, with no PNG length or data, so the refusal has to come
// from 20000 x 20000 = 400000000 alone. The explicit length 2 keeps the zero byte, at which a
// plain literal would end.
const std::string huge_picture = std::string("P\0", 2) + le32(20000) + le32(20000);

// The answers are written out as records: "P", a second byte, width, height, the PNG's length and
// its bytes; "F", a second byte, the reason's length and its text. In BytesAfterTheAnswer the
// length 2 covers "no" and leaves "extra" over. In PngLargerThanItsPicture a 2 x 2 RGBA picture
// has 16 bytes of samples and 2 filter bytes, against 1048576 claimed.
INSTANTIATE_TEST_SUITE_P(
    Endings, HelperEnding,
    ::testing::Values(
#if defined(__unix__)
        EndingCase{"Abort", Kind::test_abort, "", "libtest aborted (signal 6)"},
        EndingCase{"Crash", Kind::test_crash, "", "libtest crashed (signal 8: ..."},
        EndingCase{"ExitCode", Kind::test_exit, "", "libtest stopped early (exit code 3)"},
#endif
        EndingCase{"Hang", Kind::test_hang, "", "libtest took longer than 300 ms"},
        EndingCase{"UnknownRecord", Kind::test_answer, std::string("Z\0", 2),
                   "the decoder helper's answer for libtest is out of shape (an unknown "
                   "record)"},
        // 400 million pixels: refused before anything is allocated for them.
        EndingCase{"PictureAboveThePixelLimit", Kind::test_answer, huge_picture,
                   "the decoder helper's answer for libtest is out of shape (a picture of "
                   "20000 x 20000 pixels)"},
        EndingCase{"PictureCutShort", Kind::test_answer,
                   std::string("P\0", 2) + le32(2) + le32(2) + le32(8) + "rgbargba",
                   "the decoder helper's answer for libtest is out of shape (no picture and no "
                   "reason)"},
        // More PNG than the rows of its picture could take, even stored: refused unread.
        EndingCase{"PngLargerThanItsPicture", Kind::test_answer,
                   std::string("P\0", 2) + le32(2) + le32(2) + le32(1 << 20),
                   "the decoder helper's answer for libtest is out of shape (a PNG larger than "
                   "its picture's rows)"},
        EndingCase{"ReasonTooLong", Kind::test_answer, std::string("F\0", 2) + le32(1 << 20) + "x",
                   "the decoder helper's answer for libtest is out of shape (a reason of "
                   "1048576 bytes)"},
        EndingCase{"BytesAfterTheAnswer", Kind::test_answer,
                   std::string("F\0", 2) + le32(2) + "noextra",
                   "the decoder helper's answer for libtest is out of shape (bytes after its "
                   "end)"},
        // A stage record names the library that the rest of the answer is about.
        EndingCase{"StageNamesTheLibrary", Kind::test_answer, std::string("L\0\x06libfoo", 9),
                   "the decoder helper's answer for libfoo is out of shape (no picture and no "
                   "reason)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DecoderProcess, AFailureCarriesTheHelpersWordOnAFallback)
{
    // The second byte of an "F" record is the flag that comes back as may_fall_back: 0 here, 1 in
    // the request below. The reason's text is handed on unchanged in both.
    const DecoderOutcome plain =
        run_decoder(request_of(Kind::test_answer, std::string("F\0", 2) + le32(2) + "no"), 20s);
    EXPECT_EQ(plain.reason, "no");
    EXPECT_FALSE(plain.may_fall_back);
    const DecoderOutcome flagged =
        run_decoder(request_of(Kind::test_answer, std::string("F\x01", 2) + le32(3) + "gd!"), 20s);
    EXPECT_EQ(flagged.reason, "gd!");
    EXPECT_TRUE(flagged.may_fall_back);
}

TEST(DecoderProcess, TheHelperGetsNoMoreMemoryThanItsBudget)
{
    if (!decoder::memory_is_limited())
        GTEST_SKIP() << "a sanitizer runtime needs the address space";
    if (test::under_wine())
        GTEST_SKIP() << "Wine keeps no job object's memory limit";
    // The reason is the helper's own word, so it outlived the failed allocation and could still
    // answer; a helper killed for its memory would give a reason about a signal or an exit
    // instead.
    const DecoderOutcome asked = run_decoder(request_of(Kind::test_allocate), 20s);
    EXPECT_FALSE(asked.ok);
    EXPECT_EQ(asked.reason, "refused");
}

TEST(DecoderProcess, AMissingHelperIsAPlainReason)
{
    test::TempDir folder;
    // The temporary folder is new and empty, so the path is sure to name nothing.
    const std::string missing = platform::to_utf8(folder / "no-such-decoder");
    ScopedVariable decoder("PIXELSIEVE_DECODER", missing);
    const DecoderOutcome outcome = run_decoder(request_of(Kind::test_echo, "rgba"), 20s);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "the decoder helper is missing: " + missing);
}

#if defined(__unix__)
TEST(DecoderProcess, AHelperThatCantStartIsAPlainReason)
{
    test::TempDir folder;
    // The file does exist, which sets this case apart from the missing helper above: the path is
    // found, but the system refuses to run it.
    ASSERT_TRUE(test::write_bytes(folder / "decoder", "not a program")); // not executable
    ScopedVariable decoder("PIXELSIEVE_DECODER", platform::to_utf8(folder / "decoder"));
    const DecoderOutcome outcome = run_decoder(request_of(Kind::test_echo, "rgba"), 20s);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.reason.starts_with("the decoder helper could not be started ("))
        << outcome.reason;
}
#endif

TEST(DecoderProcess, TheHelperIsFoundBesideTheProgramUnlessTheVariableNamesOne)
{
    {
        // The path need not exist, as decoder_program only says which program would be started.
        ScopedVariable decoder("PIXELSIEVE_DECODER", "/somewhere/else/decoder");
        EXPECT_EQ(decoder_program(), platform::from_utf8("/somewhere/else/decoder"));
    }
    // Removes the variable rather than trusting it to be unset, since the test run itself may have
    // been started with one.
    ScopedVariable decoder("PIXELSIEVE_DECODER", std::nullopt);
    const auto program = decoder_program();
    EXPECT_EQ(program.parent_path(), platform::program_dir());
    EXPECT_TRUE(program.filename().string().starts_with("pixelsieve-decoder"));
}

// The helper that is installed answers no request kind made for the tests.
TEST(DecoderProcess, TheShippedHelperKnowsNoTestKinds)
{
    ScopedVariable decoder("PIXELSIEVE_DECODER", PIXELSIEVE_SHIPPED_DECODER);
    // A helper that knew this kind would abort, and the reason would tell of that; the words
    // checked below show that it refused the number instead.
    const DecoderOutcome outcome = run_decoder(request_of(Kind::test_abort), 20s);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find("unknown request kind"), std::string::npos) << outcome.reason;
}

// --- the helper gone wrong, through convert_image ------------------------------------------

const std::string small_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                              "height=\"4\"><rect width=\"4\" height=\"4\"/></svg>";

// Without the helper, pictures that need it fail one by one; the others still convert.
TEST(ConvertImage, WithoutTheHelperOnlyItsPicturesFail)
{
    test::TempDir folder;
    ScopedVariable decoder("PIXELSIEVE_DECODER", platform::to_utf8(folder / "gone"));
    ASSERT_TRUE(test::write_bytes(folder / "drawing.svg", small_svg));
    ASSERT_TRUE(test::write_bytes(folder / "photo.png", test::png_bytes(4, 4)));

    // convert_image returns the failure's text, or nothing when the target was written, so a true
    // value is the failure here.
    const auto failure = convert_image(folder / "drawing.svg", ConversionFormat::png);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "画像変換失敗: drawing.svg (the decoder helper is missing: " +
                            platform::to_utf8(folder / "gone") + ")");
    // A failed conversion must leave the source byte for byte as it was.
    EXPECT_EQ(test::read_bytes(folder / "drawing.svg"), small_svg);
    // A PNG is read without the helper, so the same missing program does no harm here.
    EXPECT_FALSE(convert_image(folder / "photo.png", ConversionFormat::jpeg));
}

#if defined(__unix__)
TEST(ConvertImage, AHelperThatCrashesIsTheFailureReason)
{
    test::TempDir folder;
    const auto helper = folder / "decoder.sh";
    // The shell sends the signal to itself, so the parent sees a real death by SIGSEGV, as from a
    // crash in a library.
    ASSERT_TRUE(test::write_bytes(helper, "#!/bin/sh\nkill -SEGV $$\n"));
    // The script needs the right to be executed, or the reason would be that it could not be
    // started.
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    ScopedVariable decoder("PIXELSIEVE_DECODER", platform::to_utf8(helper));
    ASSERT_TRUE(test::write_bytes(folder / "drawing.svg", small_svg));

    const auto failure = convert_image(folder / "drawing.svg", ConversionFormat::png);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure,
              "画像変換失敗: drawing.svg (librsvg crashed (signal 11: Segmentation fault))");
    // Just the script and the drawing: neither a partial PNG nor a temporary file stays behind.
    EXPECT_EQ(test::list_names(folder.path()),
              (std::vector<std::string>{"decoder.sh", "drawing.svg"}));
}
#endif

// --- SVG through convert_image, drawn by the helper -----------------------------------------

struct SvgCase {
    // Width and height are those of the PNG. Where a drawing gives both sizes and a viewBox, the
    // sizes win: 120 x 80 over 60 x 40.
    const char* label;
    std::string svg;
    int width, height;
};

void PrintTo(const SvgCase& c, std::ostream* os)
{
    *os << c.label;
}

class SvgSize : public ::testing::TestWithParam<SvgCase> {};

// The sizes vips' own svgload gave these pictures before SVG moved to the helper (it did not
// take an SVG that starts with a byte order mark at all).
TEST_P(SvgSize, IsThePicturesOwnInCssPixels)
{
    const SvgCase& c = GetParam();
    test::TempDir folder;
    ASSERT_TRUE(test::write_bytes(folder / "picture.svg", c.svg));
    const auto failure = convert_image(folder / "picture.svg", ConversionFormat::png);
    ASSERT_FALSE(failure) << *failure;
    const auto image = test::decode_image(folder / "picture.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
}

// A viewBox of 33.3 x 10 alone gives 33 x 10. The physical units come out at 72 pixels to the
// inch: 2in are 144, and 15mm are 15 / 25.4 * 72 = 42.5, drawn as 43 rows.
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgSize,
    ::testing::Values(
        SvgCase{"WidthAndHeight",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" "
                "viewBox=\"0 0 60 40\"><rect width=\"60\" height=\"40\" fill=\"red\"/></svg>",
                120, 80},
        SvgCase{"ViewBoxOnly",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 33.3 10\">"
                "<rect width=\"30\" height=\"8\" fill=\"green\"/></svg>",
                33, 10},
        SvgCase{"PhysicalUnits",
                "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                "width=\"2in\" height=\"15mm\"><rect width=\"100\" height=\"30\"/></svg>",
                144, 43},
        SvgCase{"ByteOrderMark",
                "\xEF\xBB\xBF<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" "
                "height=\"5\"><rect width=\"7\" height=\"5\"/></svg>",
                7, 5}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConvertSvg, KeepsTranslucentColoursAndClearBackground)
{
    test::TempDir folder;
    ASSERT_TRUE(test::write_bytes(folder / "glass.svg",
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" "
                                  "height=\"10\"><rect width=\"10\" height=\"10\" "
                                  "fill=\"#3080c0\" fill-opacity=\"0.5\"/></svg>"));
    ASSERT_FALSE(convert_image(folder / "glass.svg", ConversionFormat::png));
    const auto image = test::decode_image(folder / "glass.png");
    ASSERT_TRUE(image);
    // Half opacity is 127.5, hence 128 give or take one. The colour must come back at full
    // strength: were it still multiplied by its alpha, red would be about 24 and not 0x30, which
    // is 48.
    const test::Rgba glass = image->at(5, 5);
    EXPECT_NEAR(glass.r, 0x30, 2);
    EXPECT_NEAR(glass.g, 0x80, 2);
    EXPECT_NEAR(glass.b, 0xc0, 2);
    EXPECT_NEAR(glass.a, 128, 1);
    // Column 15 lies right of the ten wide rectangle, where nothing was drawn; a white background
    // would have alpha 255.
    EXPECT_EQ(image->at(15, 5).a, 0);
}

} // namespace
} // namespace pixelsieve::engine
