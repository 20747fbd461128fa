// The whole-entry reader against libzip's streaming reader on packages written byte by byte:
// what it takes must be what the streaming reader gives, and what the streaming reader
// refuses it must leave to it. Then the same packages through the extraction.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/office/MemoryBudget.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/office/WholeEntryReader.h"
#include "engine/office/ZipArchive.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine::office {
namespace {

namespace fs = std::filesystem;

// Expected verbatim by the extraction cases at the end that have no media bytes, so a change to
// the product's wording fails them even if the damage is still detected.
const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

// The checksum starts from 0, so empty data has CRC-32 0, which is what the empty entries declare.
// The cast to uInt limits the input to what 32 bits can count.
std::uint32_t crc_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate by zlib, so that the reader's inflater is not checked against itself.
std::string deflated(const std::string& data)
{
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream with no zlib header or checksum
    // trailer, which is the form ZIP method 8 stores. With 15 the entry would begin with two bytes
    // that are not deflate data.
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is only valid after deflateInit2 has fixed the parameters. It leaves room for the
    // whole result, which is why one deflate call with Z_FINISH is enough and there is no loop.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the slack left by the bound, so that the string's length is the true compressed size.
    // Empty input still gives a stream of two bytes, so a deflated empty entry has size 0 but a
    // compressed size above 0.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One entry as it will stand in the package, every field as given.
struct RawEntry {
    std::string name;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    // Taken over the uncompressed data, for deflated entries too.
    std::uint32_t crc = 0;
    std::string stored; // the bytes after the local header
    // Written as declared and not derived from `stored`. A case that changes the length of
    // `stored` must set this as well, or every header after the entry would disagree with where
    // its data ends.
    std::uint32_t compressed_size = 0;
    // The declared uncompressed size. Cases change it alone to make the entry claim more or less
    // than its data gives.
    std::uint32_t size = 0;
    bool descriptor = false; // sizes and CRC-32 after the data, zero in the local header
};

// Both sizes are the same because method 0 leaves the data as it is. Cases that later change only
// `size` break that equality, and this is what the reader has to notice.
RawEntry stored_entry(std::string name, const std::string& data)
{
    const auto size = static_cast<std::uint32_t>(data.size());
    return RawEntry{std::move(name), 0, crc_of(data), data, size, size, false};
}

RawEntry deflated_entry(std::string name, const std::string& data)
{
    std::string compressed = deflated(data);
    // Read before the string is moved into the entry: the initialisers below run from left to
    // right, so asking for the size there would query a moved-from string.
    const auto compressed_size = static_cast<std::uint32_t>(compressed.size());
    return RawEntry{std::move(name),
                    8,
                    crc_of(data),
                    std::move(compressed),
                    compressed_size,
                    static_cast<std::uint32_t>(data.size()),
                    false};
}

// Works in three steps: local headers each followed by their data, then the central directory,
// then the end record. The offsets noted in the first step tie the directory to the headers.
// Nothing is checked against the data, so false sizes and checksums pass straight into the
// package.
std::string zip_of(const std::vector<RawEntry>& entries)
{
    std::string out;
    // Appends the lowest byte first, as ZIP wants: le(0x04034b50, 4) gives 50 4b 03 04, the "PK"
    // that opens a local header. Higher bytes that do not fit in `bytes` are dropped, so offsets
    // and sizes must stay below 4 GiB.
    auto le = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    std::vector<std::uint64_t> offsets;
    for (const auto& entry : entries) {
        // Noted before the signature goes out, since the central directory has to point at the
        // signature itself and not at the data.
        offsets.push_back(out.size());
        le(0x04034b50, 4);
        le(20, 2);
        // Bit 3 of the flags tells a reader that the zeros written below for CRC-32 and sizes are
        // placeholders, and that the real values follow the data.
        le(entry.descriptor ? 0x0008 : 0, 2);
        le(entry.method, 2);
        le(0, 4); // time and date
        le(entry.descriptor ? 0 : entry.crc, 4);
        le(entry.descriptor ? 0 : entry.compressed_size, 4);
        le(entry.descriptor ? 0 : entry.size, 4);
        le(entry.name.size(), 2);
        le(0, 2);
        out += entry.name;
        out += entry.stored;
        // The signature in front of the descriptor is optional in the format; it is written here,
        // so the descriptor takes 16 bytes. The next entry's offset comes from out.size() and so
        // already allows for it.
        if (entry.descriptor) {
            le(0x08074b50, 4);
            le(entry.crc, 4);
            le(entry.compressed_size, 4);
            le(entry.size, 4);
        }
    }
    const std::uint64_t central_offset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        le(0x02014b50, 4);
        le(20, 2);
        le(20, 2);
        le(entry.descriptor ? 0x0008 : 0, 2);
        le(entry.method, 2);
        le(0, 4);
        // The directory carries the real values even when a descriptor is used, so a reader that
        // goes by the directory never needs the zeros of the local header.
        le(entry.crc, 4);
        le(entry.compressed_size, 4);
        le(entry.size, 4);
        le(entry.name.size(), 2);
        le(0, 2); // extra
        le(0, 2); // comment
        le(0, 2); // disk
        le(0, 2); // internal attributes
        le(0, 4); // external attributes
        le(offsets[i], 4);
        out += entry.name;
    }
    // Has to be computed before the end record is appended, or that record's own bytes would be
    // counted as part of the directory.
    const std::uint64_t central_size = out.size() - central_offset;
    le(0x06054b50, 4);
    le(0, 2);
    le(0, 2);
    // The count is written twice, for this disk and for the whole archive; in a single-disk
    // package the two are equal.
    le(entries.size(), 2);
    le(entries.size(), 2);
    le(central_size, 4);
    le(central_offset, 4);
    le(0, 2);
    return out;
}

// What the streaming path makes of the entry: its bytes, or nothing where it fails (a read
// failure, or more or fewer bytes than declared), as the unpacking checks it.
std::optional<std::string> streamed(const ZipArchive& archive, std::uint64_t index)
{
    ZipFailure failure;
    const auto entry = archive.entry(index, failure);
    const auto reader = archive.open_entry(index, failure);
    if (!entry || !reader)
        return std::nullopt;
    std::string data;
    std::vector<char> buffer(4096);
    // Reads until the reader reports zero bytes instead of stopping at the declared size, so that
    // a failure reported only at the end of the data is seen too.
    for (;;) {
        const auto count = reader->read(buffer.data(), buffer.size());
        // No value means a failed read, while a value of zero means the end. Treating the two
        // alike would turn a damaged entry into a short but accepted one.
        if (!count)
            return std::nullopt;
        if (*count == 0)
            break;
        data.append(buffer.data(), *count);
    }
    if (data.size() != entry->size)
        return std::nullopt;
    return data;
}

// `taken` requires bytes from the whole-entry reader and `left` requires none. `either` leaves the
// choice open, but bytes that are given must still equal the streamed ones.
enum class Expect { taken, left, either };

// The two verdicts are independent: an entry over the cap is `left` although it streams well,
// while a damaged one is `left` and does not stream. `taken` with `streams_ok` false can never
// pass, because the test demands a streamed reference for whatever was taken.
struct ReaderCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string label;
    // A function, so that a package is built when its test runs and not when the table is listed.
    std::function<std::vector<RawEntry>()> entries; // the case's entry is the last
    Expect expect;
    bool streams_ok; // whether libzip's streaming reader gives the entry
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.label;
}

// The cap the reader is given here, so that "over the cap" needs no large fixture.
constexpr std::uint64_t test_cap = 256 * 1024;

// Two runs that deflate shrinks well around noise that it hardly shrinks, 11000 bytes in all. The
// ends differ, so bytes lost or left over at either end change the content.
const std::string text =
    std::string(3000, 'a') + test::noise_bytes(5000, 7) + std::string(3000, 'b');

std::vector<ReaderCase> reader_cases()
{
    return {
        {"stored", [] { return std::vector{stored_entry("a.bin", text)}; }, Expect::taken, true},
        {"deflated", [] { return std::vector{deflated_entry("a.bin", text)}; }, Expect::taken,
         true},
        {"stored_empty", [] { return std::vector{stored_entry("a.bin", "")}; }, Expect::taken,
         true},
        {"deflated_empty", [] { return std::vector{deflated_entry("a.bin", "")}; }, Expect::taken,
         true},
        {"deflated_at_the_cap",
         [] { return std::vector{deflated_entry("a.bin", std::string(test_cap, 'q'))}; },
         Expect::taken, true},
        {"sizes_in_a_data_descriptor",
         [] {
             auto entry = deflated_entry("a.bin", text);
             entry.descriptor = true;
             // The entry in front moves the tested one to index 1 and its local header to offset
             // 43: 30 bytes of header, 9 of name and 4 of data. A reader that assumed offset 0
             // would fail here.
             return std::vector{stored_entry("first.xml", "<x/>"), entry};
         },
         Expect::taken, true},
        {"stored_bad_crc",
         [] {
             auto entry = stored_entry("a.bin", text);
             // Only the declared checksum is wrong; data and sizes agree, so nothing but a CRC-32
             // comparison can turn this entry down.
             entry.crc ^= 1;
             return std::vector{entry};
         },
         Expect::left, false},
        {"deflated_bad_crc",
         [] {
             auto entry = deflated_entry("a.bin", text);
             // Flips the top bit where the stored case flips the lowest, so a comparison that lost
             // either end of the 32 bits would show.
             entry.crc ^= 0x80000000u;
             return std::vector{entry};
         },
         Expect::left, false},
        {"deflated_data_cut_short",
         [] {
             auto entry = deflated_entry("a.bin", text);
             entry.stored.resize(entry.stored.size() / 2);
             // Keeps the declared length in step with the shortened data. The package itself stays
             // well formed, and only the deflate stream ends too early.
             entry.compressed_size = static_cast<std::uint32_t>(entry.stored.size());
             return std::vector{entry};
         },
         Expect::left, false},
        {"deflated_data_garbled",
         [] {
             auto entry = deflated_entry("a.bin", text);
             entry.stored[0] = static_cast<char>(0xff); // a reserved block type
             return std::vector{entry};
         },
         Expect::left, false},
        {"deflated_declared_size_too_small",
         [] {
             auto entry = deflated_entry("a.bin", text);
             // Declares 10999 bytes for a stream that inflates to 11000, so the output does not
             // fit the declared size.
             entry.size -= 1;
             return std::vector{entry};
         },
         Expect::left, false},
        {"deflated_declared_size_too_large",
         [] {
             auto entry = deflated_entry("a.bin", text);
             // Declares 11001 bytes for a stream that ends after 11000. The inflater itself finds
             // no fault in it, so the number of bytes produced has to be compared with the
             // declaration.
             entry.size += 1;
             return std::vector{entry};
         },
         Expect::left, false},
        {"stored_declared_size_too_large",
         [] {
             auto entry = stored_entry("a.bin", text);
             // Size 11010 against a compressed size of 11000. For a stored entry the two must
             // match, and reading by `size` would run 10 bytes into whatever follows the data.
             entry.size += 10;
             return std::vector{entry};
         },
         Expect::left, false},
        {"stored_declared_size_too_small",
         [] {
             auto entry = stored_entry("a.bin", text);
             entry.size -= 10;
             return std::vector{entry};
         },
         Expect::left, false},
        // Half of the previous entry's data, declared with its size and CRC-32: the rest
        // of that data must not come from the buffer that held it.
        {"deflated_short_with_the_previous_entrys_size_and_crc",
         [] {
             // Inflates to the first 5500 bytes, while 11000 are declared. If the output buffer
             // still holds a.bin, its second half completes the text and even the CRC-32 would
             // match; only the count of bytes produced tells the difference.
             auto entry = deflated_entry("b.bin", text.substr(0, text.size() / 2));
             entry.size = static_cast<std::uint32_t>(text.size());
             entry.crc = crc_of(text);
             return std::vector{deflated_entry("a.bin", text), entry};
         },
         Expect::left, false},
        {"stored_declared_size_too_small_with_the_crc_of_that_much",
         [] {
             auto entry = stored_entry("a.bin", text);
             entry.size -= 10;
             // Uses the size already reduced to 10990, so the order of these lines matters. A
             // reader that took just that many bytes would find the CRC-32 correct; what remains
             // to give the entry away is the compressed size of 11000.
             entry.crc = crc_of(text.substr(0, entry.size));
             return std::vector{entry};
         },
         Expect::left, false},
        // Bytes after the end of the deflate stream, inside the declared compressed size:
        // whatever libzip says, we must say the same.
        {"deflated_with_bytes_after_the_stream",
         [] {
             auto entry = deflated_entry("a.bin", text);
             entry.stored += "TRAILING";
             entry.compressed_size = static_cast<std::uint32_t>(entry.stored.size());
             return std::vector{entry};
         },
         Expect::either, true},
        {"deflated_over_the_cap",
         [] { return std::vector{deflated_entry("a.bin", std::string(test_cap + 1, 'q'))}; },
         Expect::left, true},
        {"stored_over_the_cap",
         [] { return std::vector{stored_entry("a.bin", test::noise_bytes(test_cap + 1, 5))}; },
         Expect::left, true},
        {"implode_method",
         [] {
             auto entry = stored_entry("a.bin", text);
             // Sizes and CRC-32 still fit the plain bytes, so a reader that treated an unknown
             // method as stored would wrongly accept the entry.
             entry.method = 6;
             return std::vector{entry};
         },
         Expect::left, false},
    };
}

class WholeEntryReaderCases : public ::testing::TestWithParam<ReaderCase> {
  protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running. Without libdeflate the reader takes
        // nothing, and the `taken` cases would fail for no fault of theirs.
        if (!WholeEntryReader::available())
            GTEST_SKIP() << "built without libdeflate: every entry streams";
    }
    test::TempDir temp;
};

// Each package is read twice from the same open archive, first by streamed() for the reference and
// then by the whole-entry reader. The comparison at the end applies whatever the case expects.
TEST_P(WholeEntryReaderCases, TakesOnlyWhatTheStreamingReaderGivesAndGivesTheSameBytes)
{
    const fs::path path = temp / "package.zip";
    const auto entries = GetParam().entries();
    ASSERT_TRUE(test::write_bytes(path, zip_of(entries)));
    ZipFailure failure;
    const auto archive = ZipArchive::open(path, failure);
    ASSERT_TRUE(archive) << failure.reason;
    // Relies on a case having at least one entry; with none, the unsigned subtraction would wrap
    // round to a huge index.
    const std::uint64_t index = entries.size() - 1;

    const auto reference = streamed(*archive, index);
    // Checks the table's own claim about libzip, so a wrong assumption there is reported apart
    // from a fault in the whole-entry reader.
    EXPECT_EQ(reference.has_value(), GetParam().streams_ok);

    // The entries before it pass through the same reader, as in one unpacking thread.
    WholeEntryReader reader(test_cap);
    // The results are ignored on purpose: these reads only leave the earlier entries' bytes in the
    // reader's buffers.
    for (std::uint64_t before = 0; before < index; ++before)
        reader.read(*archive, before);
    const auto whole = reader.read(*archive, index);
    if (GetParam().expect == Expect::taken) {
        EXPECT_TRUE(whole);
    }
    if (GetParam().expect == Expect::left) {
        EXPECT_FALSE(whole);
    }
    if (whole) {
        // Must stop the test, since the next line dereferences the reference.
        ASSERT_TRUE(reference) << "taken where the streaming reader fails";
        EXPECT_EQ(std::string(whole->data(), whole->size()), *reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, WholeEntryReaderCases, ::testing::ValuesIn(reader_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(WholeEntryReader, LeavesEncryptedEntriesToTheStreamingReader)
{
    if (!WholeEntryReader::available())
        GTEST_SKIP() << "built without libdeflate: every entry streams";
    test::TempDir temp;
    const fs::path path = temp / "package.zip";
    test::ZipBuilder builder;
    builder.encrypted_file("secret.bin", text, "pass");
    ASSERT_TRUE(builder.write(path));
    ZipFailure failure;
    const auto archive = ZipArchive::open(path, failure);
    ASSERT_TRUE(archive) << failure.reason;

    // The archive is opened without a password, and nothing is compared with streamed(): all that
    // is asked is that the reader gives nothing back.
    WholeEntryReader reader;
    EXPECT_FALSE(reader.read(*archive, 0));
}

// The buffers stay from entry to entry: a small entry after a large one, an empty one and
// a damaged one in between, must each come out as themselves.
TEST(WholeEntryReader, EachEntryGetsItsOwnBytesWhileTheBuffersStay)
{
    if (!WholeEntryReader::available())
        GTEST_SKIP() << "built without libdeflate: every entry streams";
    test::TempDir temp;
    const fs::path path = temp / "package.zip";
    const std::string large = test::noise_bytes(200000, 11);
    const std::string small = "small";
    auto damaged = deflated_entry("damaged.bin", text);
    // The data still inflates correctly, so this entry is refused by its checksum alone and must
    // not affect small2.bin after it.
    damaged.crc ^= 1;
    ASSERT_TRUE(test::write_bytes(
        path, zip_of({deflated_entry("large.bin", large), stored_entry("small.bin", small),
                      deflated_entry("empty.bin", ""), damaged, deflated_entry("small2.bin", small),
                      stored_entry("large2.bin", large)})));
    ZipFailure failure;
    const auto archive = ZipArchive::open(path, failure);
    ASSERT_TRUE(archive) << failure.reason;

    WholeEntryReader reader;
    // In the order of the package's entries, with no value for the damaged one at index 3. Index 4
    // wants just the 5 bytes of "small", although the same reader has already handled 200000.
    const std::vector<std::optional<std::string>> expected{large,        small, "",
                                                           std::nullopt, small, large};
    for (std::uint64_t index = 0; index < expected.size(); ++index) {
        const auto whole = reader.read(*archive, index);
        ASSERT_EQ(whole.has_value(), expected[index].has_value()) << index;
        if (whole) {
            EXPECT_EQ(std::string(whole->data(), whole->size()), *expected[index]) << index;
        }
    }
}

// However many threads read, their buffers stay within the budget: a reader that finds it
// spent leaves the entry to the streaming reader, and gets its room once another goes.
TEST(WholeEntryReader, BuffersStayWithinTheBudget)
{
    if (!WholeEntryReader::available())
        GTEST_SKIP() << "built without libdeflate: every entry streams";
    test::TempDir temp;
    const fs::path path = temp / "package.zip";
    // Equal bytes deflate to a tiny fraction, so the room a reader needs is nearly all for the
    // 100000 bytes of output. One such reader fits in the budget of 150000 below, and two do not.
    const std::string small(100000, 's');
    ASSERT_TRUE(test::write_bytes(path, zip_of({deflated_entry("small.bin", small)})));
    ZipFailure failure;
    const auto archive = ZipArchive::open(path, failure);
    ASSERT_TRUE(archive) << failure.reason;

    // Shared by both readers and declared before them, so that it is destroyed after them: a
    // reader returns its room to the budget when it goes.
    MemoryBudget budget(150000);
    // On the heap so that it can be destroyed in the middle of the test, which is what gives its
    // room back.
    auto first = std::make_unique<WholeEntryReader>(whole_entry_cap, budget);
    WholeEntryReader second(whole_entry_cap, budget);
    EXPECT_TRUE(first->read(*archive, 0));
    // The first reader's read is over, but it keeps its buffers and so its share of the budget.
    EXPECT_FALSE(second.read(*archive, 0)) << "both buffers in a budget for one";
    first.reset();
    // The same reader that was turned down before: running out of budget must not put it out of
    // use for later entries.
    const auto whole = second.read(*archive, 0);
    ASSERT_TRUE(whole);
    // Compared inside EXPECT_TRUE, so a mismatch does not print 100000 characters.
    EXPECT_TRUE(std::string(whole->data(), whole->size()) == small);
}

// Through the extraction: the whole-entry path's verdicts reach the user as the streaming
// reader's did, and entries over the real cap still arrive byte for byte.
struct ExtractionCase {
    std::string label;
    std::function<std::string()> package; // the bytes of the document
    std::optional<std::string> media;     // the one media file's bytes, or a failure
};

void PrintTo(const ExtractionCase& c, std::ostream* os)
{
    *os << c.label;
}

// Puts the media behind one healthy stored entry and one healthy deflated entry, so both methods
// have been unpacked before the entry under test is reached.
std::string package_with(RawEntry media)
{
    return zip_of({stored_entry("[Content_Types].xml", "<Types/>"),
                   deflated_entry("word/document.xml", "<w:document/>"), std::move(media)});
}

class WholeEntryExtraction : public ::testing::TestWithParam<ExtractionCase> {
  protected:
    test::TempDir temp;
    run::MessageQueue queue;
};

// One document per test in a fresh folder. With media bytes the output folder must hold them
// unchanged; without, the damage text must come back and no output folder may exist.
TEST_P(WholeEntryExtraction, GivesTheMediaOrTheDamageText)
{
    const fs::path document = temp / "doc.docx";
    ASSERT_TRUE(test::write_bytes(document, GetParam().package()));

    const ExtractionResult result =
        extract_from_office(document, temp.path(), ConversionFormat::none, queue);

    const fs::path media = temp / "docmedia" / "image1.bin";
    if (GetParam().media) {
        ASSERT_TRUE(result.is_output_folder()) << result.to_string();
        EXPECT_TRUE(test::read_bytes(media) == *GetParam().media);
    } else {
        EXPECT_EQ(result.to_string(), office_text);
        EXPECT_FALSE(fs::exists(temp / "docmedia"));
    }
    // Checked on both paths: the work folder must be gone after a failure as well as after a
    // success.
    EXPECT_FALSE(fs::exists(temp / "作業中_doc"));
    EXPECT_TRUE(queue.empty());
}

// The run of 'z' alone passes the cap by 3 bytes, so all the noise lies beyond it. Output cut off
// at the cap would lose the noise and fail the comparison.
const std::string over_the_cap = std::string(whole_entry_cap + 3, 'z') + test::noise_bytes(4096, 9);

INSTANTIATE_TEST_SUITE_P(
    Packages, WholeEntryExtraction,
    ::testing::Values(
        ExtractionCase{"deflated",
                       [] { return package_with(deflated_entry("word/media/image1.bin", text)); },
                       text},
        ExtractionCase{"stored",
                       [] { return package_with(stored_entry("word/media/image1.bin", text)); },
                       text},
        ExtractionCase{"deflated_bad_crc",
                       [] {
                           auto entry = deflated_entry("word/media/image1.bin", text);
                           entry.crc ^= 1;
                           return package_with(entry);
                       },
                       std::nullopt},
        ExtractionCase{"deflated_data_cut_short",
                       [] {
                           auto entry = deflated_entry("word/media/image1.bin", text);
                           entry.stored.resize(entry.stored.size() - 100);
                           entry.compressed_size = static_cast<std::uint32_t>(entry.stored.size());
                           return package_with(entry);
                       },
                       std::nullopt},
        ExtractionCase{"deflated_declared_size_too_small",
                       [] {
                           auto entry = deflated_entry("word/media/image1.bin", text);
                           // Declares 5500 bytes for data that inflates to 11000, so half of the
                           // image would be lost if the declaration were believed.
                           entry.size /= 2;
                           return package_with(entry);
                       },
                       std::nullopt},
        ExtractionCase{"deflated_declared_size_too_large",
                       [] {
                           auto entry = deflated_entry("word/media/image1.bin", text);
                           entry.size += 1;
                           return package_with(entry);
                       },
                       std::nullopt},
        ExtractionCase{"bad_crc_outside_the_media",
                       [] {
                           // The image is intact and comes first in the package, yet the document
                           // must still be refused: damage in an entry that is not media counts
                           // too, and an image already unpacked must not remain.
                           auto entry = deflated_entry("word/theme/theme1.xml", text);
                           entry.crc ^= 1;
                           return zip_of({deflated_entry("word/media/image1.bin", text), entry});
                       },
                       std::nullopt},
        ExtractionCase{
            "over_the_cap_streams",
            [] { return package_with(deflated_entry("word/media/image1.bin", over_the_cap)); },
            over_the_cap},
        ExtractionCase{"over_the_cap_with_bad_crc",
                       [] {
                           auto entry = deflated_entry("word/media/image1.bin", over_the_cap);
                           // Too large for the whole-entry reader, so here the streaming path has
                           // to find the bad checksum.
                           entry.crc ^= 1;
                           return package_with(entry);
                       },
                       std::nullopt}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace pixelsieve::engine::office
