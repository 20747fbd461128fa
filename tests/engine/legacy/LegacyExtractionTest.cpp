// extract_from_legacy_office over compound files made here: each BLIP kind as a file, the
// three document kinds, the output folder's rules, and the hostile cases of the format.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/legacy/LegacyExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/CompoundFileBuilder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/OfficeArtRecords.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using test::bitmap_blip;
using test::metafile_blip;
using test::store_entry;

// Expected for files that are damaged or are no Office document. Tests compare the result's whole
// text, and this one has no "エラー: " prefix, unlike the other messages.
const std::string office_text = "Office形式ではないか、ファイルが破損しています。";
const std::string encrypted_text =
    "エラー: 文書が暗号化されています。パスワードで保護されたファイルには対応していません";

// Bytes that stand for a picture: nothing decodes them, and the extraction copies them as
// they are.
std::string payload(const std::string& tag, std::size_t size = 300)
{
    // Each part carries the length reached so far, as in "EMF:EMF4;EMF9;EMF14;", so bytes from the
    // wrong place don't compare equal. The result can run a few bytes past `size`, since whole
    // parts are added.
    std::string bytes = tag + ":";
    while (bytes.size() < size)
        bytes += tag + std::to_string(bytes.size()) + ";";
    return bytes;
}

// A DIB of `bits` per pixel with a colour table of `colours` (0: as many as the bits allow).
std::string dib(std::uint16_t bits, std::uint32_t colours, std::size_t table_bytes,
                std::size_t pixel_bytes)
{
    // A 40-byte header for a 2 x 2 picture, then the table and the pixels. The two byte counts are
    // the caller's and aren't checked against `bits`, so a hostile case can give 10 table bytes
    // where 8 bits per pixel call for 1024.
    std::string header(40, '\0');
    test::put32(header, 0, 40);
    test::put32(header, 4, 2);
    test::put32(header, 8, 2);
    test::put16(header, 12, 1);
    test::put16(header, 14, bits);
    test::put32(header, 32, colours);
    return header + std::string(table_bytes, 'T') + std::string(pixel_bytes, 'X');
}

// The BMP file of `dib` whose pixels start at `offset`.
std::string bmp_of(const std::string& dib_bytes, std::uint32_t offset)
{
    // The 14-byte file header: "BM", the size of the whole file, a zero field and the pixel
    // offset. For the 8-bit DIB of 40 + 1024 + 8 bytes the size is 1086 and the offset 1078.
    std::string file = "BM";
    test::append32(file, static_cast<std::uint32_t>(14 + dib_bytes.size()));
    test::append32(file, 0);
    test::append32(file, offset);
    return file + dib_bytes;
}

// A document in a folder whose name holds Japanese and a space, beside which an old output
// folder may stand.
class LegacyExtraction : public ::testing::Test {
  protected:
    void SetUp() override
    {
        base = temp / "資料 フォルダ";
        fs::create_directories(base);
    }

    // Writes `bytes` as the document and extracts it into the same base folder. It also sets
    // `document`, which expect_base_holds and the tests' clean-up read, so it has to run before
    // them.
    ExtractionResult extract(const std::string& bytes, const std::string& name = "報告 書.ppt",
                             ConversionFormat format = ConversionFormat::none)
    {
        document = base / platform::from_utf8(name);
        EXPECT_TRUE(test::write_bytes(document, bytes));
        return extract_from_legacy_office(document, base, format, queue);
    }

    // The document's name without its extension, followed directly by "media". It is the same path
    // for the .ppt, .doc and .xls names used here, so it holds for every case in a table.
    fs::path output() const { return base / platform::from_utf8("報告 書media"); }

    // The marker file old.png shows afterwards whether the folder was left alone, replaced or
    // merged into.
    void make_old_output()
    {
        fs::create_directories(output());
        ASSERT_TRUE(test::write_bytes(output() / "old.png", "old"));
    }

    // Only the document and `kept` (UTF-8 names) stand in the base folder: no work folder.
    void expect_base_holds(std::vector<std::string> kept)
    {
        // The document always stays in the base folder, so callers name only what else should be
        // there. The lists are compared position by position, hence the sort.
        kept.push_back(platform::to_utf8(document.filename()));
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(test::list_names(base), kept);
    }

    test::TempDir temp;
    fs::path base;
    fs::path document;
    // Handed to each extraction of a test; ConvertsAsTheOfficeExtractionDoes drains it to read
    // what was logged.
    run::MessageQueue queue;
};

// One Pictures stream and the complete output it must give. `expected` maps file names to contents
// and is compared with the whole tree, so a surplus file fails as well.
struct BlipCase {
    const char* what;
    std::vector<std::string> records; // the Pictures stream, in order
    Files expected;
};

TEST_F(LegacyExtraction, EachBlipKindIsWrittenAsItsFile)
{
    const std::string png = test::png_bytes(3, 2);
    const std::string jpeg = test::jpeg_bytes(4, 4, {0, 0, 255, 255});
    const std::string emf = payload("EMF", 9000);
    const std::string wmf = payload("WMF", 5000);
    const std::string bmp = test::bmp_bytes(2, 2, {10, 20, 30, 255});
    // With a colour count of 0, 8 bits mean 256 entries of 4 bytes, 1024 in all. The pixels then
    // start at 14 + 40 + 1024 = 1078.
    const std::string palette_dib = dib(8, 0, 1024, 8);
    // Here the header names its 16 colours, which take 64 bytes, so the pixels start at 118.
    const std::string sixteen_colours = dib(4, 16, 64, 8);
    // 24-bit pixels need no table, so they follow the headers at 54.
    const std::string true_colour = dib(24, 0, 0, 16);
    const std::vector<BlipCase> cases = {
        {"PNG", {bitmap_blip(test::blip_png, png)}, {{"image1.png", png}}},
        {"JPEG with two identifiers",
         {bitmap_blip(test::blip_jpeg, jpeg, true)},
         {{"image1.jpeg", jpeg}}},
        {"TIFF", {bitmap_blip(test::blip_tiff, "II*\0tiff")}, {{"image1.tiff", "II*\0tiff"}}},
        // A DIB gains the file header that says where its pixels start: the first case
        // gives back the BMP file the image library wrote.
        {"DIB of a 32-bit BMP",
         {bitmap_blip(test::blip_dib, bmp.substr(14))},
         {{"image1.bmp", bmp}}},
        {"DIB with a full colour table",
         {bitmap_blip(test::blip_dib, palette_dib)},
         {{"image1.bmp", bmp_of(palette_dib, 14 + 40 + 1024)}}},
        {"DIB with the colours it uses",
         {bitmap_blip(test::blip_dib, sixteen_colours)},
         {{"image1.bmp", bmp_of(sixteen_colours, 14 + 40 + 64)}}},
        {"DIB without a colour table",
         {bitmap_blip(test::blip_dib, true_colour)},
         {{"image1.bmp", bmp_of(true_colour, 14 + 40)}}},
        // Metafiles are inflated; a PICT gains its 512-byte file header.
        {"compressed EMF", {metafile_blip(test::blip_emf, emf)}, {{"image1.emf", emf}}},
        {"compressed WMF", {metafile_blip(test::blip_wmf, wmf)}, {{"image1.wmf", wmf}}},
        {"stored EMF", {metafile_blip(test::blip_emf, emf, false)}, {{"image1.emf", emf}}},
        {"compressed PICT",
         {metafile_blip(test::blip_pict, "PICT-DATA")},
         {{"image1.pict", std::string(512, '\0') + "PICT-DATA"}}},
        {"other records between pictures",
         {bitmap_blip(test::blip_png, png), test::officeart_record(0, 0, 0xF00B, "xyz"),
          metafile_blip(test::blip_emf, emf)},
         {{"image1.png", png}, {"image2.emf", emf}}},
        {"a whole store entry in the delayed store",
         {store_entry(bitmap_blip(test::blip_png, png))},
         {{"image1.png", png}}},
    };
    for (const BlipCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The records follow each other with nothing between them, so the reader has to find each
        // one from the length of the one before.
        std::string pictures;
        for (const std::string& record : c.records)
            pictures += record;
        const ExtractionResult result = extract(test::presentation(pictures).build());
        ASSERT_EQ(result, ExtractionResult::output_folder(output())) << result.to_string();
        EXPECT_EQ(test::snapshot_tree(output()), c.expected);
        expect_base_holds({"報告 書media"});
        // Clears the way for the next case, which must make the folder itself. The document needs
        // no removal, as every case writes it under the same name.
        fs::remove_all(output());
    }
}

// `build` is a function so that each file is made only when its case runs. The lambdas refer to
// the test's local pictures, which outlive the loop.
struct KindCase {
    const char* what;
    const char* name;
    std::function<std::string()> build;
    std::vector<std::string> expected; // names in the output folder, in order
};

// Each picture's place shows in its file name: the number gives its turn and the extension tells
// which picture took it.
TEST_F(LegacyExtraction, EachKindGivesItsPicturesInStoreOrder)
{
    const std::string png = test::png_bytes(2, 2);
    const std::string jpeg = test::jpeg_bytes(2, 2, {0, 255, 0, 255});
    const std::string emf_blip = metafile_blip(test::blip_emf, payload("EMF"));
    // Makes a Word file with 2^sector_shift bytes per sector, 512 for 9 and 4096 for 12. Both must
    // give the same four files.
    const auto word = [&](int sector_shift) {
        test::WordParts parts;
        // The second inline picture holds two store entries, so one place in the text gives both
        // image2.jpeg and image3.bmp.
        parts.inline_pictures = {
            store_entry(bitmap_blip(test::blip_png, png)),
            store_entry(bitmap_blip(test::blip_jpeg, jpeg)) +
                store_entry(bitmap_blip(test::blip_dib, test::bmp_bytes(1, 1, {}).substr(14)))};
        parts.repeat_first_inline = true; // the same picture twice in the text: once
        parts.delay = emf_blip;
        // The first entry holds no BLIP of its own, only the offset and size of the one in
        // `delay`, which becomes image4.emf. The empty slot and the repeated PNG take no number.
        parts.drawing_group = test::drawing_group(
            {store_entry({}, test::word_delay_offset, static_cast<std::uint32_t>(emf_blip.size())),
             store_entry({}, 0xFFFFFFFF, 0), // an empty slot
             // The first inline picture again: written once.
             store_entry(bitmap_blip(test::blip_png, png))});
        return test::word_document(parts, sector_shift).build();
    };
    // The empty slot must not use up a number: the JPEG after it is image2, not image3.
    const std::string group = test::drawing_group(
        {store_entry(bitmap_blip(test::blip_png, png)), store_entry({}, 0xFFFFFFFF, 0),
         store_entry(bitmap_blip(test::blip_jpeg, payload("JPEG", 9000))), store_entry(emf_blip)});
    const std::vector<KindCase> cases = {
        {"Word: inline pictures in text order, then the floating ones",
         "報告 書.doc",
         [&] { return word(9); },
         {"image1.png", "image2.jpeg", "image3.bmp", "image4.emf"}},
        {"Word with 4096-byte sectors",
         "報告 書.doc",
         [&] { return word(12); },
         {"image1.png", "image2.jpeg", "image3.bmp", "image4.emf"}},
        {"Excel: the drawing group over several Continue records",
         "報告 書.xls",
         [&] { return test::workbook(group, 100).build(); },
         {"image1.png", "image2.jpeg", "image3.emf"}},
        {"Excel: the drawing group in one record",
         "報告 書.xlt",
         [&] { return test::workbook(group).build(); },
         {"image1.png", "image2.jpeg", "image3.emf"}},
        {"PowerPoint: the Pictures stream",
         "報告 書.pps",
         [&] {
             return test::presentation(bitmap_blip(test::blip_jpeg, jpeg) + emf_blip +
                                       bitmap_blip(test::blip_png, png))
                 .build();
         },
         {"image1.jpeg", "image2.emf", "image3.png"}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ExtractionResult result = extract(c.build(), c.name);
        ASSERT_EQ(result, ExtractionResult::output_folder(output())) << result.to_string();
        std::vector<std::string> expected = c.expected;
        // Sorted only to match a listing by name. The store order is still tested, because it is
        // part of the names.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test::list_names(output()), expected);
        expect_base_holds({"報告 書media"});
        fs::remove_all(output());
        // The cases use different document names, so a document left here would be an unexpected
        // file in the next case's base folder.
        fs::remove(document);
    }
    // The pictures are the BLIPs' own bytes.
    ASSERT_TRUE(extract(word(9), "報告 書.doc").is_output_folder());
    // The loop removed its output, so the Word file is extracted once more for its contents. The
    // EMF must equal the inflated payload, not the compressed bytes stored in the file.
    EXPECT_TRUE(test::read_bytes(output() / "image1.png") == png);
    EXPECT_TRUE(test::read_bytes(output() / "image2.jpeg") == jpeg);
    EXPECT_TRUE(test::read_bytes(output() / "image4.emf") == payload("EMF"));
}

struct NoMediaCase {
    const char* what;
    const char* name;
    std::function<std::string()> build;
};

// As for a .docx without media: no output folder is made, and an old one keeps its files.
TEST_F(LegacyExtraction, DocumentsWithoutPicturesAreNoMedia)
{
    const std::vector<NoMediaCase> cases = {
        {"Word without drawings", "報告 書.doc", [] { return test::word_document({}).build(); }},
        {"Word whose field marks carry a picture location", "報告 書.doc",
         [] {
             test::WordParts parts;
             // Three marks in the text carry a picture location although the document has no
             // picture, so following them as pictures would be wrong.
             parts.field_marks = 3;
             return test::word_document(parts).build();
         }},
        {"Excel with an empty store", "報告 書.xls",
         [] { return test::workbook(test::drawing_group({})).build(); }},
        {"Excel without a drawing group", "報告 書.xls", [] { return test::workbook("").build(); }},
        {"PowerPoint without a Pictures stream", "報告 書.ppt",
         [] { return test::presentation("", false).build(); }},
        {"PowerPoint with an empty Pictures stream", "報告 書.pot",
         [] { return test::presentation("").build(); }},
    };
    for (const NoMediaCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, because the check is that "no media" leaves an existing folder
        // and its file as they were.
        make_old_output();
        EXPECT_EQ(extract(c.build(), c.name), ExtractionResult::no_media());
        // The parentheses keep the macro from splitting its arguments at the comma inside the
        // braces.
        EXPECT_EQ(test::snapshot_tree(output()), (Files{{"old.png", "old"}}));
        expect_base_holds({"報告 書media"});
        fs::remove(document);
        fs::remove_all(output());
    }
}

TEST_F(LegacyExtraction, ReplacesAnOldOutputFolderOnceComplete)
{
    make_old_output();
    const std::string png = test::png_bytes(2, 2);
    ASSERT_EQ(extract(test::presentation(bitmap_blip(test::blip_png, png)).build()),
              ExtractionResult::output_folder(output()));
    // old.png must be gone: the new folder takes the old one's place and isn't merged with it.
    EXPECT_EQ(test::snapshot_tree(output()), (Files{{"image1.png", png}}));
    expect_base_holds({"報告 書media"});
}

TEST_F(LegacyExtraction, AFileWhereTheOutputFolderGoesStays)
{
    // A plain file takes the output folder's path. The document itself is sound, so the error can
    // only come from that file, which must keep its contents.
    ASSERT_TRUE(test::write_bytes(output(), "the user's file"));
    const ExtractionResult result =
        extract(test::presentation(bitmap_blip(test::blip_png, test::png_bytes(2, 2))).build());
    EXPECT_EQ(result.to_string(), "エラー: 出力フォルダの場所にフォルダではないものがあります: " +
                                      platform::to_utf8(output()));
    EXPECT_EQ(test::read_bytes(output()), "the user's file");
    expect_base_holds({"報告 書media"});
}

// Converted as a .docx's media are; a picture that does not decode stays with its line.
TEST_F(LegacyExtraction, ConvertsAsTheOfficeExtractionDoes)
{
    // One picture that decodes and one that doesn't, so that a failed conversion is seen beside a
    // successful one.
    const std::string pictures = bitmap_blip(test::blip_png, test::png_bytes(2, 2)) +
                                 bitmap_blip(test::blip_jpeg, "not a JPEG");
    ASSERT_EQ(extract(test::presentation(pictures).build(), "報告 書.ppt", ConversionFormat::jpeg),
              ExtractionResult::output_folder(output()));
    // image1 was a PNG and has changed its extension. image2 had the JPEG extension from its BLIP
    // kind and stays, though its bytes can't be decoded.
    EXPECT_EQ(test::list_names(output()), (std::vector<std::string>{"image1.jpeg", "image2.jpeg"}));
    const auto decoded = test::decode_image(output() / "image1.jpeg");
    ASSERT_TRUE(decoded);
    // The loader is chosen by content, so this shows that image1 really was encoded again and not
    // just renamed.
    EXPECT_EQ(decoded->loader, "VipsForeignLoadJpegBuffer");
    const auto messages = queue.drain();
    // Only the failed picture writes a line; the converted one is silent. The check has to stop
    // the test here, since the next lines index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::get<run::LogMessage>(messages[0].content).line.starts_with("  -> "));
    EXPECT_NE(std::get<run::LogMessage>(messages[0].content).line.find("image2.jpeg"),
              std::string::npos);
    expect_base_holds({"報告 書media"});
}

// `expected` is the full text of the result, which tells damage, encryption and an unsupported
// version apart.
struct HostileCase {
    const char* what;
    const char* name;
    std::function<std::string()> build;
    std::string expected; // the result's text
};

// A presentation whose Pictures stream (the second stream) lies in `size` bytes of regular
// sectors, its BLIP first.
test::CompoundFileBuilder large_pictures(std::size_t size = 9000)
{
    // Streams under 4096 bytes go into the mini stream, so the 9000-byte payload is what puts this
    // one in the ordinary FAT. The builder is returned, not the bytes, because the cases ask it
    // where to do their damage once build() has laid out the file.
    return test::presentation(bitmap_blip(test::blip_png, payload("PNG", size)));
}

// Most cases build a sound file and then change a single field or a few, so that the damage named
// in `what` is what the extraction meets.
TEST_F(LegacyExtraction, HostileFilesFailWithoutTouchingAnything)
{
    const std::string png_blip = bitmap_blip(test::blip_png, test::png_bytes(2, 2));
    // Puts a good PNG before the damaged metafile, so the failure comes after a usable picture.
    // `at` counts from the start of the BLIP, including its 8-byte record header.
    const auto broken_metafile = [&](std::size_t at, std::uint32_t value) {
        std::string blip = metafile_blip(test::blip_emf, payload("EMF", 2000));
        test::put32(blip, at, value);
        return test::presentation(png_blip + blip).build();
    };
    const std::vector<HostileCase> cases = {
        {"an empty file", "報告 書.ppt", [] { return std::string(); }, office_text},
        {"text", "報告 書.doc", [] { return std::string(600, 'x'); }, office_text},
        {"a sector size of 2^7", "報告 書.ppt",
         [&] {
             std::string file = test::presentation(png_blip).build();
             // The header's sector shift: 7 would mean sectors of 128 bytes, where the format has
             // 9 or 12.
             test::put16(file, 0x1E, 7);
             return file;
         },
         office_text},
        {"a sector size of 2^16", "報告 書.ppt",
         [&] {
             std::string file = test::presentation(png_blip).build();
             // 16 would mean sectors of 65536 bytes.
             test::put16(file, 0x1E, 16);
             return file;
         },
         office_text},
        {"a FAT chain that loops", "報告 書.ppt",
         [] {
             auto builder = large_pictures();
             std::string file = builder.build();
             // The stream's second sector names itself as the next one, so following the chain
             // without a limit would never end.
             const std::uint32_t second = builder.stream_start(1) + 1;
             test::put32(file, builder.fat_entry_offset(second), second);
             return file;
         },
         office_text},
        {"a FAT chain that leaves the file", "報告 書.ppt",
         [] {
             auto builder = large_pictures();
             std::string file = builder.build();
             // Looks like an ordinary sector number, not one of the reserved marks, but at 512
             // bytes a sector it lies about 8.6 GB into the file.
             test::put32(file, builder.fat_entry_offset(builder.stream_start(1)), 0x00FFFFFF);
             return file;
         },
         office_text},
        {"a mini FAT chain that loops", "報告 書.ppt",
         [&] {
             auto builder = test::presentation(png_blip);
             std::string file = builder.build();
             const std::uint32_t start = builder.stream_start(1);
             // This small PNG lies in the mini stream, so the loop has to be made in the mini FAT:
             // its first mini sector names itself as the next.
             test::put32(file, builder.mini_fat_entry_offset(start), start);
             return file;
         },
         office_text},
        {"a DIFAT chain that loops", "報告 書.ppt",
         [] {
             // The 120 sectors of picture data make the file large enough for a FAT count of 110
             // to be plausible, so the count alone doesn't give the damage away.
             auto builder = large_pictures(120 * 512);
             std::string file = builder.build();
             // Turns the fourth sector of the picture into a DIFAT sector. Its 127 entries are
             // marked free and its last four bytes, at 508, name the sector itself as the next.
             const std::uint32_t difat = builder.stream_start(1) + 3;
             const std::size_t at = builder.sector_offset(difat);
             for (std::size_t i = 0; i + 4 < 512; i += 4)
                 test::put32(file, at + i, test::CompoundFileBuilder::free_sector);
             test::put32(file, at + 508, difat);
             // The header has room for 109 FAT sectors, so a count of 110 forces the reader into
             // the DIFAT chain. The next two fields give the chain's start and a length of 1000.
             test::put32(file, 0x2C, 110);
             test::put32(file, 0x44, difat);
             test::put32(file, 0x48, 1000);
             return file;
         },
         office_text},
        {"a DIFAT chain that ends before the FAT's sectors", "報告 書.ppt",
         [] {
             auto builder = large_pictures(120 * 512);
             std::string file = builder.build();
             // One more FAT sector than the header can list, with no DIFAT chain added to name it.
             test::put32(file, 0x2C, 110);
             return file;
         },
         office_text},
        {"more FAT sectors than the file has", "報告 書.ppt",
         [&] {
             std::string file = test::presentation(png_blip).build();
             // 2^30 FAT sectors. Multiplied by 4 bytes in 32 bits, this count would wrap to zero.
             test::put32(file, 0x2C, 0x40000000);
             return file;
         },
         office_text},
        {"a directory whose siblings form a cycle", "報告 書.ppt",
         [&] {
             auto builder = test::presentation(png_blip);
             std::string file = builder.build();
             // Entry 0 is the root, and the streams follow in the order they were added. Pictures,
             // entry 2, now has entry 1 as its left sibling, which closes the ring.
             test::put32(file,
                         builder.directory_entry_offset(2) + test::CompoundFileBuilder::entry_left,
                         1);
             return file;
         },
         office_text},
        {"a directory whose root is its own child", "報告 書.ppt",
         [&] {
             auto builder = test::presentation(png_blip);
             std::string file = builder.build();
             test::put32(file,
                         builder.directory_entry_offset(0) + test::CompoundFileBuilder::entry_child,
                         0);
             return file;
         },
         office_text},
        {"a stream that claims 4 GB", "報告 書.ppt",
         [] {
             auto builder = large_pictures();
             std::string file = builder.build();
             // 16 bytes short of 4 GB, while the stream's chain covers little more than 9000
             // bytes.
             test::put32(file,
                         builder.directory_entry_offset(2) + test::CompoundFileBuilder::entry_size,
                         0xFFFFFFF0);
             return file;
         },
         office_text},
        {"a stream that claims a terabyte in 4096-byte sectors", "報告 書.ppt",
         [&] {
             test::CompoundFileBuilder builder(12);
             builder.stream("PowerPoint Document", "P").stream("Pictures", png_blip);
             std::string file = builder.build();
             // The size field has eight bytes. 0x100 in its upper half adds 2^8 x 2^32 = 2^40
             // bytes, and the lower half still holds the true size.
             test::put32(file,
                         builder.directory_entry_offset(2) + test::CompoundFileBuilder::entry_size +
                             4,
                         0x100);
             return file;
         },
         office_text},
        {"a BLIP past the stream's end", "報告 書.ppt",
         [&] {
             std::string blip = png_blip;
             // A record's length leaves out its own 8-byte header, so writing the full size here
             // makes the last record end 8 bytes past the stream.
             test::put32(blip, 4, static_cast<std::uint32_t>(blip.size()));
             return test::presentation(png_blip + blip).build();
         },
         office_text},
        {"a metafile whose data passes its record", "報告 書.ppt",
         [&] { return broken_metafile(test::metafile_saved_size_at, 0x7FFFFFFF); }, office_text},
        {"a metafile that claims to inflate to 4 GB", "報告 書.ppt",
         [&] { return broken_metafile(test::metafile_inflated_size_at, 0xFFFFFFFF); }, office_text},
        {"a metafile whose compressed data is broken", "報告 書.ppt",
         [&] {
             std::string blip = metafile_blip(test::blip_emf, payload("EMF", 2000));
             // Overwrites 20 bytes near the end of the compressed data. All lengths stay right, so
             // the damage shows only when the data is inflated.
             blip.replace(blip.size() - 40, 20, std::string(20, '\xAA'));
             return test::presentation(blip).build();
         },
         office_text},
        {"a metafile whose compressed data stops short", "報告 書.ppt",
         [&] {
             std::string blip = metafile_blip(test::blip_emf, payload("EMF", 20000));
             // Half of the compressed bytes, after the 8-byte record header and the 50 bytes
             // before the data. The saved size, the record's end and the record's length are all
             // set to agree, so only the deflate stream reveals that its end is missing.
             const std::uint32_t saved = (static_cast<std::uint32_t>(blip.size()) - 8 - 50) / 2;
             test::put32(blip, test::metafile_saved_size_at, saved);
             blip.resize(8 + 50 + saved);
             test::put32(blip, 4, static_cast<std::uint32_t>(blip.size() - 8));
             return test::presentation(blip).build();
         },
         office_text},
        {"a DIB whose colour table passes its data", "報告 書.ppt",
         [] { return test::presentation(bitmap_blip(test::blip_dib, dib(8, 0, 10, 0))).build(); },
         office_text},
        {"a floating picture past the WordDocument stream", "報告 書.doc",
         [] {
             test::WordParts parts;
             // Points 1 MB into a document of a few small streams.
             parts.drawing_group = test::drawing_group({store_entry({}, 1u << 20, 100)});
             return test::word_document(parts).build();
         },
         office_text},
        {"an inline picture past the Data stream", "報告 書.doc",
         [&] {
             test::WordParts parts;
             parts.inline_pictures = {store_entry(png_blip)};
             auto builder = test::word_document(parts);
             std::string file = builder.build();
             // The Data stream (the third) says it is shorter than the picture.
             test::put32(file,
                         builder.directory_entry_offset(3) + test::CompoundFileBuilder::entry_size,
                         0x40);
             return file;
         },
         office_text},
        {"a Word document without its table stream", "報告 書.doc",
         [&] {
             test::WordParts parts;
             parts.inline_pictures = {store_entry(png_blip)};
             auto builder = test::word_document(parts);
             std::string file = builder.build();
             // Directory names are UTF-16, low byte first, so changing this one byte replaces the
             // whole first character.
             file[builder.directory_entry_offset(2)] = 'X'; // "1Table" becomes "XTable"
             return file;
         },
         office_text},
        {"a compound file of no Office kind", "報告 書.xls",
         [] { return test::CompoundFileBuilder().stream("Contents", "x").build(); }, office_text},
        {"an encrypted Word document", "報告 書.doc",
         [&] {
             test::WordParts parts;
             parts.inline_pictures = {store_entry(png_blip)};
             // The picture is still in the file, yet the result must be the encryption message and
             // not an output folder.
             parts.encrypted = true;
             return test::word_document(parts).build();
         },
         encrypted_text},
        {"an encrypted workbook", "報告 書.xls",
         [&] { return test::workbook(test::drawing_group({}), 8224, true).build(); },
         encrypted_text},
        {"an encrypted presentation", "報告 書.ppt",
         [&] { return test::presentation(png_blip, true, true).build(); }, encrypted_text},
        {"an Office Open XML package behind a password", "報告 書.doc",
         [] {
             // A password-protected package is itself a compound file, so it can turn up under an
             // old extension. It has neither a Word, Excel nor PowerPoint stream, but must be
             // reported as encrypted, not as damaged.
             return test::CompoundFileBuilder()
                 .stream("EncryptionInfo", "info")
                 .stream("EncryptedPackage", "package")
                 .build();
         },
         encrypted_text},
        {"a Word 95 document", "報告 書.doc",
         [] {
             test::WordParts parts;
             // The version is what sets this document apart, and it gets a message of its own
             // instead of the one for damage.
             parts.fib_version = 0x0068;
             return test::word_document(parts).build();
         },
         "エラー: Word 97より前の形式の文書には対応していません"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        make_old_output();
        EXPECT_EQ(extract(c.build(), c.name).to_string(), c.expected);
        // An extraction that fails must leave the earlier output whole, so the old folder can't be
        // cleared before the new pictures are complete.
        EXPECT_EQ(test::snapshot_tree(output()), (Files{{"old.png", "old"}}));
        expect_base_holds({"報告 書media"});
        fs::remove(document);
        fs::remove_all(output());
    }
}

// A picture that fails after others were written leaves none of them behind.
TEST_F(LegacyExtraction, DamageAfterSomePicturesLeavesNothing)
{
    std::string late = bitmap_blip(test::blip_png, "late");
    // The record claims 1000 bytes but the stream ends after a few. It comes last, so the two
    // sound pictures before it are reached first.
    test::put32(late, 4, 1000);
    const std::string pictures = bitmap_blip(test::blip_png, test::png_bytes(2, 2)) +
                                 bitmap_blip(test::blip_png, test::png_bytes(3, 3)) + late;
    EXPECT_EQ(extract(test::presentation(pictures).build()).to_string(), office_text);
    // No old output was made here, so the document must stand alone: neither the output folder nor
    // a work folder may remain.
    expect_base_holds({});
}

} // namespace
} // namespace pixelsieve::engine
