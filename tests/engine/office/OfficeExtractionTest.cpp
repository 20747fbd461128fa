// extract_from_office over packages made here: results, failure classes, hostile names.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "engine/FileNames.h"
#include "engine/office/OfficeExtraction.h"
#include "platform/Utf8Path.h"
#include "run/MessageQueue.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::engine {
namespace {

namespace fs = std::filesystem;
using test::ZipBuilder;
using Files = std::map<std::string, std::string>;

// Writes small ZIP packages into a temporary folder, runs extract_from_office on them and compares
// the result, the queued messages and the exact folder listings with hand-written expectations.
// The OfficeExtraction fixture holds the paths and the queue, and both parameterized suites derive
// from it. OfficeMedia takes packages that must end in an output folder, OfficeOutcome those that
// must end in "No Media" or a failure with the old output untouched. Their cases carry a function
// that makes the package when the test runs, so damage can be patched into the finished bytes
// first. The single tests after them cover replacing old folders, names already taken, odd paths
// and conversion.
const std::string office_text = "Office形式ではないか、ファイルが破損しています。";

// A 2 x 2 red RGB PNG.
const std::string red_png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                          "\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a"
                          "\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
                          "\x44\x0c\x10\x0a\x00\x1f\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00"
                          "\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                          73);

// Bytes that no decoder takes for an image and that compress well.
std::string payload(const std::string& tag, std::size_t size = 3000)
{
    // The readable marker at the front lets damage_after find the entry inside a finished package.
    // Each piece added carries the length so far: for tag "a" the 10 bytes "PAYLOAD-a-" are
    // followed by "a10;", "a14;" and so on. Pieces are added whole, so the result can run a few
    // bytes past `size`; callers compare with a second call of the same arguments, which gives the
    // same bytes.
    std::string bytes = "PAYLOAD-" + tag + "-";
    while (bytes.size() < size)
        bytes += tag + std::to_string(bytes.size()) + ";";
    return bytes;
}

// A document in a folder whose name holds Japanese and a space, beside an old output folder.
class OfficeExtraction : public ::testing::Test {
  protected:
    // Makes the base folder alone. The document is written by each test, and the work and output
    // folders are just the names the extraction is expected to use, spelled out by hand so that a
    // change in the naming rules shows up here.
    void SetUp() override
    {
        base = temp / "資料 フォルダ";
        fs::create_directories(base);
        document = base / platform::from_utf8("報告 書.docx");
        work_folder = base / platform::from_utf8("作業中_報告 書");
        output_folder = base / platform::from_utf8("報告 書media");
    }

    // Extracts whatever `document` names at the moment of the call, so a test may point it
    // elsewhere first. Messages collect in the shared queue over several runs until a test drains
    // it.
    ExtractionResult run(ConversionFormat format = ConversionFormat::none)
    {
        return extract_from_office(document, base, format, queue);
    }

    // Gives the extraction something to replace on success and to leave alone on failure. A failed
    // ASSERT in here returns from this helper and not from the test that called it.
    void seed_old_output()
    {
        fs::create_directories(output_folder);
        ASSERT_TRUE(test::write_bytes(output_folder / "old.png", "old picture"));
    }

    // GoogleTest makes a new fixture object for each test and each parameter, so no two cases
    // share this folder. The paths below lie inside it.
    test::TempDir temp;
    fs::path base;
    fs::path document;
    fs::path work_folder;
    fs::path output_folder;
    // Stays empty without conversion; a failed conversion puts one log line into it.
    run::MessageQueue queue;
};

// Files the hostile fixtures would leave outside the base folder if names escaped.
void expect_nothing_escaped()
{
    // The names are specific to the packages below, so a file found here was written by an
    // extraction. The listings of the test's own folders catch names that climb less far.
    const fs::path tmp = fs::temp_directory_path();
    for (const char* name :
         {"pixelsieve_office_slip_1.gif", "pixelsieve_office_slip_2.gif",
          "pixelsieve_office_absolute_3.gif", "pixelsieve_office_backslash_4.gif",
          "pixelsieve_office_drive_5.gif", "pixelsieve_office_through_link.png"})
        EXPECT_FALSE(fs::exists(tmp / name)) << name;
}

// ---- packages whose media reach the output folder ------------------------------------------

struct MediaCase {
    std::string label;
    // A function and not a finished builder: registering the cases then makes no package, and each
    // one is built when its own test runs.
    std::function<ZipBuilder()> build;
    // Folders have no entry of their own in this map, so an empty folder can't be expected through
    // it.
    Files expected; // output folder tree: relative path -> bytes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MediaCase. The tests themselves are numbered, and the label is what tells a failing case apart.
void PrintTo(const MediaCase& c, std::ostream* os)
{
    *os << c.label;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test besides the one that OfficeExtraction already derives from.
class OfficeMedia : public OfficeExtraction, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(OfficeMedia, OutputHoldsExactlyTheFirstMediaFolder)
{
    ASSERT_TRUE(GetParam().build().write(document));
    // With an old folder in place, the exact comparison of the tree below also proves that old.png
    // is gone and that nothing was merged into it.
    seed_old_output();

    const ExtractionResult result = run();

    // Has to stop the test on any other result, because the checks below read the result's folder
    // and walk the output folder.
    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(result.folder(), output_folder);
    EXPECT_EQ(test::snapshot_tree(output_folder), GetParam().expected);
    EXPECT_FALSE(fs::exists(work_folder));
    // Nothing beside the document and its output folder, nowhere in the temp folder.
    EXPECT_EQ(test::list_names(temp.path()), std::vector<std::string>{"資料 フォルダ"});
    // The listing is exact, so an escaped file, a leftover work folder or a renamed document would
    // each fail it.
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告 書.docx", "報告 書media"}));
    EXPECT_TRUE(queue.empty());
    expect_nothing_escaped();
    // Comparing bytes alone could pass for a link whose target holds the expected bytes, so each
    // entry's own type is looked at too. The iterator doesn't follow links to folders by default.
    for (const auto& entry : fs::recursive_directory_iterator(output_folder))
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
}

// Gives the same bytes on every call for a given size, because the seed is fixed; the package and
// the expectation each call it and must agree.
std::string big_random(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        // Unsigned 32-bit arithmetic wraps, which is the generator's modulus. From 12345 the first
        // state is 87628868.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly, the
        // lowest one simply alternating. The first state, 87628868, gives 87628868 >> 24 = 5.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Packages, OfficeMedia,
    ::testing::Values(
        MediaCase{"docx_pictures_byte_for_byte",
                  [] {
                      // The third picture is added with Deflate named explicitly, so the case
                      // shows that the output holds the unpacked bytes and not the stored ones.
                      auto b = test::docx_with_media(
                          {{"image1.png", red_png}, {"image2.jpeg", payload("jpeg")}});
                      b.file("word/media/image3.emf", payload("emf"), ZipBuilder::Method::Deflate);
                      return b;
                  },
                  Files{{"image1.png", red_png},
                        {"image2.jpeg", payload("jpeg")},
                        {"image3.emf", payload("emf")}}},
        MediaCase{
            "entry_larger_than_one_chunk",
            [] {
                // The two entries catch different mistakes. Pseudo-random bytes show blocks that
                // are lost, swapped or repeated, while 3 << 20 = 3145728 equal bytes can show just
                // a wrong length but shrink to very little when compressed.
                ZipBuilder b;
                b.file("word/media/big.bin", big_random(700000));
                b.file("word/media/zeros.bin", std::string(3 << 20, '\0'));
                return b;
            },
            Files{{"big.bin", big_random(700000)}, {"zeros.bin", std::string(3 << 20, '\0')}}},
        MediaCase{"word_wins_over_xl_and_ppt",
                  [] {
                      // The entries stand in the reverse of the preferred order. An extraction
                      // that took the first media folder met in the package would give p.png here.
                      ZipBuilder b;
                      b.file("ppt/media/p.png", "ppt");
                      b.file("xl/media/x.png", "xl");
                      b.file("word/media/w.png", "word");
                      return b;
                  },
                  Files{{"w.png", "word"}}},
        MediaCase{"xl_before_ppt",
                  [] {
                      // Again the less preferred folder is stored first. The worksheet lies under
                      // xl/ but outside xl/media/, so it must not reach the output.
                      ZipBuilder b;
                      b.file("ppt/media/p.png", "ppt");
                      b.file("xl/media/x.png", "xl");
                      b.file("xl/worksheets/sheet1.xml", "<x/>");
                      return b;
                  },
                  Files{{"x.png", "xl"}}},
        MediaCase{"ppt_only",
                  [] {
                      ZipBuilder b;
                      b.file("ppt/slides/slide1.xml", "<p/>");
                      b.file("ppt/media/image1.gif", "gif");
                      return b;
                  },
                  Files{{"image1.gif", "gif"}}},
        MediaCase{"sub_folders_and_folder_entries_kept",
                  [] {
                      // Folders have entries of their own here, as some ZIP writers store them,
                      // and one of them is empty. nested/ is kept below the media folder, not
                      // flattened, so b.png comes out as nested/b.png.
                      ZipBuilder b;
                      b.folder("word/");
                      b.folder("word/media/");
                      b.folder("word/media/empty/");
                      b.file("word/media/a.png", "a");
                      b.file("word/media/nested/b.png", "b");
                      return b;
                  },
                  Files{{"a.png", "a"}, {"nested/b.png", "b"}}},
        MediaCase{"zip_slip_names_stay_inside",
                  [] {
                      // A name loses its root, its drive and its ".." steps, and a backslash
                      // counts as a separator. word/media/../../../x becomes word/media/x and
                      // reaches the output, as do the drive and the server name that go on to
                      // word/media/. The names 1, 3 and 5 end up outside word/media/ once cleaned,
                      // so they appear nowhere.
                      ZipBuilder b;
                      b.file("word/media/ok.gif", "ok");
                      b.file("../../pixelsieve_office_slip_1.gif", "1");
                      b.file("word/media/../../../pixelsieve_office_slip_2.gif", "2");
                      b.file("/tmp/pixelsieve_office_absolute_3.gif", "3");
                      b.file("word\\media\\..\\..\\..\\pixelsieve_office_backslash_4.gif", "4");
                      b.file("C:/pixelsieve_office_drive_5.gif", "5");
                      b.file("C:/word/media/drive_6.gif", "6");
                      b.file("//server/share/word/media/unc_7.gif", "7");
                      return b;
                  },
                  Files{{"ok.gif", "ok"},
                        {"pixelsieve_office_slip_2.gif", "2"},
                        {"pixelsieve_office_backslash_4.gif", "4"},
                        {"drive_6.gif", "6"},
                        {"unc_7.gif", "7"}}},
        MediaCase{"windows_forbidden_characters_and_device_names",
                  [] {
                      // The expectation has no platform switch, so the Windows rules hold on Linux
                      // too. Both ':' and '?' turn into '_', the final dot is dropped, and CON.png
                      // gets a '_' in front because Windows reserves that name even with an
                      // extension.
                      ZipBuilder b;
                      b.file("word/media/a:b?.png", "colon");
                      b.file("word/media/trailing.png.", "dot");
                      b.file("word/media/CON.png", "device");
                      return b;
                  },
                  Files{{"a_b_.png", "colon"}, {"trailing.png", "dot"}, {"_CON.png", "device"}}},
        MediaCase{"symlink_entry_becomes_plain_file",
                  [] {
                      // A ZIP keeps the target of a link as the entry's data. The output therefore
                      // holds the 11 characters of the path itself and nothing read from the file
                      // it points to.
                      ZipBuilder b;
                      b.symlink("word/media/link.png", "/etc/passwd");
                      b.file("word/media/real.png", "real");
                      return b;
                  },
                  Files{{"link.png", "/etc/passwd"}, {"real.png", "real"}}},
        MediaCase{"duplicate_names_last_wins",
                  [] {
                      // The third name differs from the others as stored and meets them only once
                      // its backslashes are read as separators. Entries are written in package
                      // order, so the last one stays.
                      ZipBuilder b;
                      b.file("word/media/dup.png", "first");
                      b.file("word/media/dup.png", "second");
                      b.file("word\\media\\dup.png", "third, through a backslash");
                      return b;
                  },
                  Files{{"dup.png", "third, through a backslash"}}},
        MediaCase{"japanese_utf8_names",
                  [] {
                      // Names with a space and non-ASCII characters, given as UTF-8; the case
                      // after this one stores bytes of the older Japanese code page.
                      ZipBuilder b;
                      b.file("word/media/写真 1.jpeg", "photo");
                      b.file("word/media/スクリーンショット.png", "shot");
                      return b;
                  },
                  Files{{"写真 1.jpeg", "photo"}, {"スクリーンショット.png", "shot"}}},
        MediaCase{"japanese_cp932_names",
                  [] {
                      ZipBuilder b;
                      b.raw_name_file("word/media/\x89\xe6\x91\x9c.png", "gazou");
                      // The second byte of the first character, 0x5C, is also the ASCII backslash.
                      // The name has to be decoded before backslashes are read as separators, or
                      // it would be cut in the middle of the character.
                      b.raw_name_file("word/media/\x95\x5c\x8e\xa6.png", "hyouji");
                      return b;
                  },
                  Files{{"画像.png", "gazou"}, {"表示.png", "hyouji"}}},
        MediaCase{"cp932_media_folder_name_found",
                  [] {
                      ZipBuilder b;
                      // Three bytes 0x5C in one name: the first two are separators and the third
                      // is the second half of a character. The media folder itself can be found
                      // only if they are told apart.
                      b.raw_name_file("ppt\\media\\\x83\x5c\x83\x74\x83\x67.png", "soft");
                      return b;
                  },
                  Files{{"ソフト.png", "soft"}}},
        MediaCase{"empty_media_folder",
                  [] {
                      ZipBuilder b;
                      // The folder entry alone counts as a media folder, so the result is an empty
                      // output folder that replaces the old one, not "No Media".
                      b.file("word/document.xml", "<w/>");
                      b.folder("word/media/");
                      return b;
                  },
                  Files{}}));

// ---- packages that give no media or a failure ----------------------------------------------

struct OutcomeCase {
    // Printed by PrintTo when a case fails.
    std::string label;
    // Writes the document at the path; false when the fixture can't be made.
    std::function<bool(const fs::path&)> make;
    // The full text is compared through to_string(), so "No Media" and failures share one field. A
    // prefix is used where the rest of the message depends on the system or isn't fixed by the
    // test.
    std::string expected; // exact result text, or the start of it when `prefix_only`
    bool prefix_only = false;
};

// Same role as the PrintTo of MediaCase: it names the numbered case in the test output.
void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.label;
}

class OfficeOutcome : public OfficeExtraction, public ::testing::WithParamInterface<OutcomeCase> {};

// One set of checks for both "No Media" and failures, since neither may touch what is already
// there: old output, document and folder listing have to be the same afterwards.
TEST_P(OfficeOutcome, LeavesTheOldOutputAndNoWorkFolder)
{
    // A case that can't be made stops here and isn't run against a half-made document.
    ASSERT_TRUE(GetParam().make(document));
    seed_old_output();
    // Read after the package was damaged on purpose, so the later comparison is with the bytes the
    // extraction was given.
    const std::string document_bytes = test::read_bytes(document);

    const ExtractionResult result = run();
    RecordProperty("result", result.to_string());

    if (GetParam().prefix_only) {
        ASSERT_TRUE(result.is_failure()) << result.to_string();
        EXPECT_TRUE(result.failure_text().starts_with(GetParam().expected)) << result.to_string();
        // Matters for the case whose expected prefix is just "エラー: ": some text has to follow it.
        EXPECT_GT(result.failure_text().size(), std::string("エラー: ").size());
    } else {
        EXPECT_EQ(result.to_string(), GetParam().expected);
    }
    EXPECT_FALSE(fs::exists(work_folder));
    // The old folder must hold old.png and nothing else, so even a few pictures unpacked before
    // the failure would be noticed.
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"old.png", "old picture"}}));
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告 書.docx", "報告 書media"}));
    EXPECT_EQ(test::read_bytes(document), document_bytes);
    EXPECT_TRUE(queue.empty());
    expect_nothing_escaped();
}

bool write_text(const fs::path& path, const std::string& bytes)
{
    return test::write_bytes(path, bytes);
}

// Returns false besides recording the builder's own error text, so that the case's `make` gives up
// and the ASSERT in the test ends it.
bool build(const fs::path& path, const ZipBuilder& builder)
{
    std::string error;
    const bool ok = builder.write(path, &error);
    if (!ok)
        ADD_FAILURE() << error;
    return ok;
}

// Flips one byte in the stored data of the entry that holds `marker`.
bool damage_after(const fs::path& path, const std::string& marker)
{
    // The search runs over the raw bytes of the package, so it can succeed only for entries stored
    // without compression. The entry must also go on for at least 11 bytes after the marker.
    const auto at = test::find_in_file(path, marker);
    if (!at)
        return false;
    std::string byte = test::read_bytes(path).substr(*at + marker.size() + 10, 1);
    // Flipping all bits always changes the byte, and the length stays the same, so headers and
    // sizes still fit and just the checksum is wrong. For "PAYLOAD-bad-", 12 bytes long, this hits
    // byte 22 of the payload, the '8' of "bad18;", turning 0x38 into 0xC7.
    byte[0] = static_cast<char>(byte[0] ^ 0xFF);
    return test::overwrite_in_file(path, *at + marker.size() + 10, byte);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, OfficeOutcome,
    ::testing::Values(
        OutcomeCase{"not_a_zip",
                    [](const fs::path& p) { return write_text(p, "just some text\n"); },
                    office_text},
        OutcomeCase{"ole_container_like_encrypted_office",
                    [](const fs::path& p) {
                        // The literal has no zero byte, so all 8 of its bytes reach the string;
                        // with the 4088 zeros the file is 4096 bytes long. Password-protected
                        // Office documents are kept in such a container instead of a ZIP.
                        return write_text(p, std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1") +
                                                 std::string(4088, '\0'));
                    },
                    office_text},
        OutcomeCase{"empty_file", [](const fs::path& p) { return write_text(p, ""); }, office_text},
        OutcomeCase{"truncated",
                    [](const fs::path& p) {
                        if (!build(p, test::docx_with_media({{"a.png", payload("a", 20000)}})))
                            return false;
                        // A ZIP keeps its central directory at the end. Cutting off the last third
                        // loses it, while the file still begins like a proper package.
                        const std::string bytes = test::read_bytes(p);
                        return write_text(p, bytes.substr(0, bytes.size() * 2 / 3));
                    },
                    office_text},
        OutcomeCase{"crc_mismatch_in_media",
                    [](const fs::path& p) {
                        // One picture is intact and one is damaged. The result is still the
                        // failure text, with no output made from the good one.
                        return build(p, test::docx_with_media({{"good.png", payload("good")},
                                                               {"bad.png", payload("bad")}})) &&
                               damage_after(p, "PAYLOAD-bad-");
                    },
                    office_text},
        OutcomeCase{"crc_mismatch_outside_media_without_media",
                    [](const fs::path& p) {
                        // The damaged part isn't a picture and there is no media folder, yet the
                        // answer must be the failure text and not "No Media": the whole package is
                        // checked before the media are looked for.
                        ZipBuilder b;
                        b.file("word/document.xml", "<w/>");
                        // Stored without compression so that damage_after can find the marker in
                        // the file.
                        b.file("word/theme/theme1.xml", payload("theme"),
                               ZipBuilder::Method::Store);
                        return build(p, b) && damage_after(p, "PAYLOAD-theme-");
                    },
                    office_text},
        OutcomeCase{"crc_mismatch_outside_media_with_media",
                    [](const fs::path& p) {
                        // The counterpart with a sound picture present: damage in an unrelated
                        // part still refuses the document.
                        auto b = test::docx_with_media({{"a.png", "a"}});
                        b.file("word/theme/theme1.xml", payload("theme"),
                               ZipBuilder::Method::Store);
                        return build(p, b) && damage_after(p, "PAYLOAD-theme-");
                    },
                    office_text},
        OutcomeCase{"listed_entry_missing",
                    [](const fs::path& p) {
                        if (!build(p, test::docx_with_media({{"gone.png", payload("gone")}})))
                            return false;
                        const auto name = test::find_in_file(p, "word/media/gone.png");
                        // The fixed part of a ZIP local header is 30 bytes long and the name
                        // follows it, so this overwrites the 4-byte signature in front. The
                        // central directory still lists the entry, but nothing valid stands where
                        // it points.
                        return name && test::overwrite_in_file(p, *name - 30, "JUNK");
                    },
                    office_text},
        OutcomeCase{"local_header_past_the_end",
                    [](const fs::path& p) {
                        // The package is a few kilobytes long, so an offset of 50000000 points far
                        // behind its end and reading the entry has to fail.
                        return build(p, test::docx_with_media({{"far.png", payload("far")}})) &&
                               test::patch_entry_local_offset(p, "word/media/far.png", 50000000);
                    },
                    office_text},
        OutcomeCase{"more_data_than_declared",
                    [](const fs::path& p) {
                        ZipBuilder b;
                        // 100000 bytes are stored and the size is then patched to 1000. The
                        // extraction must report this and not stop quietly after the declared 1000
                        // bytes.
                        b.file("word/media/a.bin", std::string(100000, 'z'));
                        return build(p, b) && test::patch_entry_size(p, "word/media/a.bin", 1000);
                    },
                    office_text},
        OutcomeCase{"encrypted_entry",
                    [](const fs::path& p) {
                        // Starts without pictures so that the encrypted entry is the one media
                        // file. The container itself is readable, so the message names the entry
                        // instead of calling the document damaged.
                        auto b = test::docx_with_media({});
                        b.encrypted_file("word/media/secret.png", payload("secret"), "pass");
                        return build(p, b);
                    },
                    "エラー: 暗号化されたエントリは展開できません: word/media/secret.png", true},
        OutcomeCase{"unsupported_compression_method",
                    [](const fs::path& p) {
                        // The data stay as they were and just the method number is changed, so the
                        // refusal comes from that number and has its own message.
                        return build(p, test::docx_with_media({{"a.png", payload("a")}})) &&
                               test::patch_entry_method(p, "word/media/a.png", 6);
                    },
                    "エラー: 対応していない圧縮方式です: word/media/a.png", true},
        OutcomeCase{"declared_sizes_beyond_free_space",
                    [](const fs::path& p) {
                        // Enough 4 GB claims to exceed this volume; each entry holds a byte.
                        std::error_code error;
                        const auto space = fs::space(p.parent_path(), error);
                        // Division rounds down, so one more claim is needed to pass the free
                        // space, and the other is slack for space freed meanwhile. With
                        // 100000000000 bytes free this gives 23 + 2 = 25 claims, together
                        // 107374182000 bytes.
                        const std::uintmax_t claims = space.available / 0xFFFFFFF0u + 2;
                        ZipBuilder b;
                        for (std::uintmax_t i = 0; i < claims; ++i)
                            b.file("word/media/" + std::to_string(i) + ".png", "x",
                                   ZipBuilder::Method::Store);
                        if (error || !build(p, b))
                            return false;
                        // Sizes are raised after writing, so the package itself stays small. The
                        // failure has to come from adding up the declared sizes, since unpacking
                        // the single bytes would fit.
                        for (std::uintmax_t i = 0; i < claims; ++i)
                            if (!test::patch_entry_size(
                                    p, "word/media/" + std::to_string(i) + ".png", 0xFFFFFFF0u))
                                return false;
                        return true;
                    },
                    "エラー: 展開に必要な空き容量がありません", true},
        OutcomeCase{"symlink_entry_is_no_folder_to_write_through",
                    [](const fs::path& p) {
                        ZipBuilder b;
                        // The link must come before the file whose path leads through it. If it
                        // were created as a real link, the file would land in /tmp, where
                        // expect_nothing_escaped looks for it.
                        b.symlink("word/media/sub", "/tmp");
                        b.file("word/media/sub/pixelsieve_office_through_link.png", "x");
                        return build(p, b);
                    },
                    // The link is written as a plain file, so no folder of its name can be made.
                    "エラー: ", true},
        OutcomeCase{"no_media_folder",
                    [](const fs::path& p) {
                        ZipBuilder b;
                        b.file("[Content_Types].xml", "<Types/>");
                        b.file("word/document.xml", "<w/>");
                        // A picture outside the media folders doesn't count, though it is an image
                        // and belongs to the document.
                        b.file("docProps/thumbnail.jpeg", "thumb");
                        return build(p, b);
                    },
                    "No Media"},
        OutcomeCase{"media_only_in_other_folders",
                    [](const fs::path& p) {
                        ZipBuilder b;
                        // No relationships part in this package names the top-level picture, so it
                        // isn't taken as the document's media. word/media2/ guards against
                        // comparing the folder name without its final slash, and the path below
                        // document.xml, itself a file, must not turn "No Media" into an error.
                        b.file("media/image.jpg", "top level");
                        b.file("word/document.xml", "<w/>");
                        b.file("word/document.xml/image1.gif", "below a part");
                        b.file("/word/media2/x.png", "similar name");
                        return build(p, b);
                    },
                    "No Media"},
        OutcomeCase{"media_is_a_file_not_a_folder",
                    [](const fs::path& p) {
                        ZipBuilder b;
                        // A plain file with exactly the media folder's name and no entry below it:
                        // the name alone isn't enough.
                        b.file("word/media", "not a folder");
                        return build(p, b);
                    },
                    "No Media"}));

// ---- the life cycle around the package ------------------------------------------------------

TEST_F(OfficeExtraction, OldOutputFolderIsReplaced)
{
    seed_old_output();
    // A sub-folder makes sure the old tree is removed with its contents and not just the files at
    // its top.
    fs::create_directories(output_folder / "old sub");
    ASSERT_TRUE(test::write_bytes(output_folder / "old sub" / "x.png", "x"));
    ASSERT_TRUE(test::docx_with_media({{"new.png", "new"}}).write(document));

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"new.png", "new"}}));
}

TEST_F(OfficeExtraction, LaterDocumentWithTheSameStemReplacesTheOutput)
{
    ASSERT_TRUE(test::docx_with_media({{"from-docx.png", "docx"}}).write(document));
    // Differs from the document in the extension alone, so both lead to the same output folder.
    // The second run must leave nothing of the first.
    const fs::path workbook = base / platform::from_utf8("報告 書.xlsx");
    ZipBuilder b;
    b.file("xl/media/from-xlsx.png", "xlsx");
    ASSERT_TRUE(b.write(workbook));

    ASSERT_TRUE(run().is_output_folder());
    const ExtractionResult second =
        extract_from_office(workbook, base, ConversionFormat::none, queue);

    ASSERT_TRUE(second.is_output_folder()) << second.to_string();
    EXPECT_EQ(second.folder(), output_folder);
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"from-xlsx.png", "xlsx"}}));
}

// A folder of that name may be a leftover of ours or the user's own: it is never wiped, and the
// document is unpacked beside it under a free name.
TEST_F(OfficeExtraction, FolderNamedLikeTheWorkFolderIsLeftAsItIs)
{
    // Both endings are tried, because the work folder is cleaned up on different paths: after its
    // media were moved to the output and when there were none.
    const std::vector<std::pair<const char*, ZipBuilder>> packages = {
        {"with media", test::docx_with_media({{"fresh.png", "fresh"}})},
        {"without media", ZipBuilder().file("word/document.xml", "<w/>")},
    };
    for (const auto& [label, package] : packages) {
        SCOPED_TRACE(label);
        // Each round starts from an empty base, so the first round's output can't be mistaken for
        // the second's.
        fs::remove_all(base);
        fs::create_directories(work_folder / "word" / "media");
        ASSERT_TRUE(test::write_bytes(work_folder / "word" / "media" / "mine.png", "mine"));
        ASSERT_TRUE(test::write_bytes(work_folder / platform::from_utf8("報告 書.zip"), "my copy"));
        // The next numbered name is taken by the user too.
        const fs::path second = base / platform::from_utf8("作業中_報告 書_2");
        fs::create_directories(second);
        ASSERT_TRUE(package.write(document));
        // Taken after the user's files are in place and before the run, so it records exactly what
        // has to survive.
        const Files before = test::snapshot_tree(work_folder);

        const ExtractionResult result = run();

        EXPECT_FALSE(result.is_failure()) << result.to_string();
        EXPECT_EQ(test::snapshot_tree(work_folder), before);
        EXPECT_TRUE(fs::is_empty(second));
        // Kept in the sorted order of the UTF-8 bytes that list_names is compared in. The output
        // folder sorts last, since '.' comes before 'm', so appending it below keeps the order.
        std::vector<std::string> expected = {"作業中_報告 書", "作業中_報告 書_2", "報告 書.docx"};
        if (result.is_output_folder()) {
            EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"fresh.png", "fresh"}}));
            expected.push_back("報告 書media");
        }
        EXPECT_EQ(test::list_names(base), expected);
    }
}

// A document named relative to the working folder has an empty output base folder.
TEST_F(OfficeExtraction, RelativeDocumentPathWorksInTheWorkingFolder)
{
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. It is set back before the first ASSERT,
    // because an early return would leave later tests inside a folder that is about to be deleted.
    fs::current_path(base);
    const ExtractionResult result = extract_from_office(
        document.filename(), document.filename().parent_path(), ConversionFormat::none, queue);
    fs::current_path(before);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"a.png", "a"}}));
    EXPECT_EQ(test::list_names(base), (std::vector<std::string>{"報告 書.docx", "報告 書media"}));
}

TEST_F(OfficeExtraction, MissingCustomOutputBaseIsCreated)
{
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));
    // Neither of the two levels exists, so the extraction has to create parents as well. The
    // output folder's name still comes from the document and not from this path.
    const fs::path custom = temp / "出力 先" / platform::from_utf8("まだ無い");

    const ExtractionResult result =
        extract_from_office(document, custom, ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(result.folder(), custom / platform::from_utf8("報告 書media"));
    EXPECT_EQ(test::snapshot_tree(result.folder()), (Files{{"a.png", "a"}}));
    EXPECT_EQ(test::list_names(custom), std::vector<std::string>{"報告 書media"});
    EXPECT_EQ(test::list_names(base), std::vector<std::string>{"報告 書.docx"});
}

TEST_F(OfficeExtraction, ReadOnlyDocumentIsReadAndKept)
{
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));
    // By default this replaces the whole mode, which becomes 0440 on Linux: readable and without
    // any write permission. The extraction has to get by with reading the document.
    fs::permissions(document, fs::perms::owner_read | fs::perms::group_read);

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"a.png", "a"}}));
    EXPECT_TRUE(fs::is_regular_file(document));
}

TEST_F(OfficeExtraction, MissingDocumentIsAnErrorNotDamage)
{
    // No document was written. The failure must start with "エラー: ", which the text for damaged
    // files doesn't, so the user isn't told that a file is broken when it can't be found.
    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_failure());
    EXPECT_TRUE(result.failure_text().starts_with("エラー: ")) << result.to_string();
    EXPECT_FALSE(fs::exists(work_folder));
}

TEST_F(OfficeExtraction, NameOfOnlyDotsAndExtensionKeepsItsWholeStem)
{
    // std::filesystem sees a leading dot as part of the name, so ".docx" is all stem and no
    // extension. The output is then ".docx" + "media"; the fixture's output_folder still belongs
    // to the usual document, so the paths are written out below.
    document = base / ".docx";
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(result.folder(), base / ".docxmedia");
    EXPECT_FALSE(fs::exists(base / platform::from_utf8("作業中_.docx")));
}

TEST_F(OfficeExtraction, WorkFolderThatCantBeCreatedIsAnError)
{
    // A file where the custom output base should be.
    ASSERT_TRUE(test::write_bytes(temp / "occupied", "a file"));
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));

    const ExtractionResult result =
        extract_from_office(document, temp / "occupied", ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_failure());
    EXPECT_TRUE(result.failure_text().starts_with("エラー: 作業フォルダを作成できません"))
        << result.to_string();
    // The file in the way keeps its contents; it is neither replaced by a folder nor emptied.
    EXPECT_EQ(test::read_bytes(temp / "occupied"), "a file");
}

// A file that nobody, root included, may remove while the flag is set; cleared at the end.
class ImmutableFile {
  public:
    // path_ is declared before set_ and so is ready when apply reads it. A false result isn't an
    // error here: the test asks is_set() and skips.
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) { set_ = apply(true); }
    ~ImmutableFile()
    {
        // Clears the flag only if this object managed to set it. Left in place, it would stop the
        // temporary folder from being removed.
        if (set_)
            apply(false);
    }
    // A copy would clear the flag when it is destroyed, while the first object still counts on it.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool is_set() const { return set_; }

  private:
    // Returns whether the change took effect. Setting the flag needs a file system that knows it
    // and a privilege ordinary users lack, and outside Linux the answer is false.
    bool apply(bool on) const
    {
#ifdef __linux__
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            // The flags are read first and one bit is changed, because the second call writes the
            // whole set: 0x80000 becomes 0x80010 and goes back to 0x80000, with the other flags
            // kept.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
#else
        (void)on;
        return false;
#endif
    }

    fs::path path_;
    // True after a successful apply(true); the destructor and is_set() go by it.
    bool set_ = false;
};

// A file of the user's where the work folder or the output folder would go stays byte for byte.
TEST_F(OfficeExtraction, FileWhereAFolderWouldGoFailsAndStays)
{
    // Points at the fixture's own paths, so each round blocks one of the two names and leaves the
    // other free.
    for (const fs::path* in_the_way : {&work_folder, &output_folder}) {
        SCOPED_TRACE(platform::to_utf8(*in_the_way));
        fs::remove_all(base);
        fs::create_directories(base);
        ASSERT_TRUE(test::write_bytes(*in_the_way, "the user's own file"));
        ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));

        const ExtractionResult result = run();

        ASSERT_TRUE(result.is_failure()) << result.to_string();
        EXPECT_TRUE(result.failure_text().starts_with("エラー: ")) << result.to_string();
        // The message has to name the blocking path, so that the user knows which file to move.
        EXPECT_NE(result.failure_text().find(platform::to_utf8(*in_the_way)), std::string::npos)
            << result.to_string();
        EXPECT_EQ(test::read_bytes(*in_the_way), "the user's own file");
        // Holds in both rounds: the blocked name is still a file, and the other folder was either
        // not made or removed again.
        EXPECT_FALSE(fs::is_directory(work_folder));
        EXPECT_FALSE(fs::is_directory(output_folder));
    }
}

// A copy of the document kept in its old output folder would go with that folder.
TEST_F(OfficeExtraction, DocumentInsideItsOwnOutputFolderIsRefused)
{
    seed_old_output();
    // Its stem with "media" added gives the very folder it lies in, so replacing the old output
    // would delete the document being read. The extraction is called directly because `document`
    // names a different path.
    const fs::path kept = output_folder / platform::from_utf8("報告 書.docx");
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(kept));
    const std::string kept_bytes = test::read_bytes(kept);

    const ExtractionResult result = extract_from_office(kept, base, ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_failure()) << result.to_string();
    EXPECT_TRUE(result.failure_text().starts_with("エラー: ")) << result.to_string();
    EXPECT_EQ(test::read_bytes(kept), kept_bytes);
    EXPECT_EQ(test::read_bytes(output_folder / "old.png"), "old picture");
    // Neither a work folder nor a second output may be left beside the old one.
    EXPECT_EQ(test::list_names(base), std::vector<std::string>{"報告 書media"});
}

// "作業中_" + a long stem passes the limit of one name where the output folder's name fits.
TEST_F(OfficeExtraction, LongNameGetsAShortenedWorkFolder)
{
#ifdef _WIN32
    // In UTF-16 units "作業中_" is shorter than ".docx": where the document's name fits, so
    // does the work folder's. (Wine would apply its host's byte limit instead.)
    GTEST_SKIP() << "a work folder's name can't pass the limit when its document's name fits";
#endif
    // 82 characters of 3 bytes are 246 bytes. With ".docx" or "media" that makes 251, within the
    // usual Linux limit of 255 bytes for one name, while the 10 bytes of "作業中_" go one over. Only
    // the work folder's name has to be shortened, and the output keeps the full stem.
    std::string long_stem;
    for (int i = 0; i < 82; ++i)
        long_stem += "画"; // 246 bytes: "作業中_" makes it 256
    const fs::path long_document = base / platform::from_utf8(long_stem + ".docx");
    // libzip writes beside its target under a longer temporary name.
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(document));
    fs::rename(document, long_document);

    const ExtractionResult result =
        extract_from_office(long_document, base, ConversionFormat::none, queue);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    EXPECT_EQ(test::snapshot_tree(result.folder()), (Files{{"a.png", "a"}}));
    // The exact listing also shows that the shortened work folder, whatever its name, was removed.
    EXPECT_EQ(test::list_names(base),
              (std::vector<std::string>{long_stem + ".docx", long_stem + "media"}));
}

TEST_F(OfficeExtraction, OldOutputFolderThatCantBeRemovedIsAnError)
{
    fs::create_directories(output_folder);
    ASSERT_TRUE(test::write_bytes(output_folder / "stuck.png", "old"));
    // Declared after the file is written, since a flagged file can't be changed. As a local it is
    // destroyed before the fixture, so the flag is gone when the temporary folder is deleted.
    const ImmutableFile stuck(output_folder / "stuck.png");
    if (!stuck.is_set())
        GTEST_SKIP() << "no immutable flag on this file system or for this user";
    ASSERT_TRUE(test::docx_with_media({{"new.png", "new"}}).write(document));

    const ExtractionResult result = run();

    ASSERT_TRUE(result.is_failure());
    EXPECT_TRUE(result.failure_text().starts_with("エラー: 古い出力フォルダを削除できません"))
        << result.to_string();
    // The stuck file is still there under its own name, and none of the new pictures were mixed in
    // with it.
    EXPECT_EQ(test::snapshot_tree(output_folder), (Files{{"stuck.png", "old"}}));
    EXPECT_FALSE(fs::exists(work_folder));
}

// ---- conversion ------------------------------------------------------------------------------

TEST_F(OfficeExtraction, FormatNoneConvertsNothing)
{
    // One real picture and one text file: neither is touched, and the text file causes no log
    // line.
    ASSERT_TRUE(test::docx_with_media({{"a.png", red_png}, {"b.txt", "text"}}).write(document));

    ASSERT_TRUE(run(ConversionFormat::none).is_output_folder());
    EXPECT_EQ(test::list_names(output_folder), (std::vector<std::string>{"a.png", "b.txt"}));
    EXPECT_TRUE(queue.empty());
}

// Files that no decoder takes fail, whatever the converter does inside: one line each, in
// name order, and the files stay; a sub-folder is not entered.
TEST_F(OfficeExtraction, FailedConversionsAreLoggedInNameOrder)
{
    ZipBuilder b;
    // Stored before a-sound.jpeg on purpose: the log lines must come in name order and not in
    // package order.
    b.file("word/media/b-clip.png", "not an image at all");
    b.file("word/media/a-sound.jpeg", "RIFF....WAVEfmt not a picture");
    b.file("word/media/sub/c.png", "inside a sub-folder");
    ASSERT_TRUE(b.write(document));

    const ExtractionResult result = run(ConversionFormat::jpeg);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    const auto messages = queue.drain();
    // Two and not three: sub/c.png is no picture either, so entering the sub-folder would add a
    // line.
    ASSERT_EQ(messages.size(), 2u);
    std::vector<std::string> lines;
    for (const auto& message : messages) {
        EXPECT_EQ(run::kind_text(message), "log");
        // as<>() gives a null pointer for another kind of message. The empty line taken instead
        // then fails the check of its beginning, without a crash.
        lines.push_back(message.as<run::LogMessage>() ? message.as<run::LogMessage>()->line : "");
        EXPECT_TRUE(lines.back().starts_with("  -> 画像変換失敗: ")) << lines.back();
    }
    EXPECT_NE(lines[0].find("a-sound.jpeg"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("b-clip.png"), std::string::npos) << lines[1];
    EXPECT_EQ(test::snapshot_tree(output_folder),
              (Files{{"a-sound.jpeg", "RIFF....WAVEfmt not a picture"},
                     {"b-clip.png", "not an image at all"},
                     {"sub/c.png", "inside a sub-folder"}}));
}

TEST_F(OfficeExtraction, ConvertibleFilesAreReplacedByJpeg)
{
    ZipBuilder b;
    b.file("word/media/image1.png", red_png);
    b.file("word/media/notes.png", "not an image");
    ASSERT_TRUE(b.write(document));

    const ExtractionResult result = run(ConversionFormat::jpeg);

    ASSERT_TRUE(result.is_output_folder()) << result.to_string();
    // image1.png is gone once its JPEG exists, while the file that couldn't be converted keeps its
    // name and extension.
    EXPECT_EQ(test::list_names(output_folder),
              (std::vector<std::string>{"image1.jpeg", "notes.png"}));
    // Looks at the first bytes of a JPEG stream, because a file that was merely renamed would pass
    // the check of names.
    EXPECT_TRUE(test::read_bytes(output_folder / "image1.jpeg").starts_with("\xff\xd8\xff"));
    const auto messages = queue.drain();
    ASSERT_EQ(messages.size(), 1u);
    const std::string line = std::get<run::LogMessage>(messages[0].content).line;
    EXPECT_NE(line.find("notes.png"), std::string::npos) << line;
}

// Pictures whose converted names would meet all survive: the one whose own name it is keeps
// it, the others get their old extension in the name, numbered if that is taken too. Each
// picture has its own size, to tell which file went where.
TEST_F(OfficeExtraction, PicturesWhoseNewNamesMeetAllSurvive)
{
    struct Case {
        const char* format;
        std::map<std::string, int> sides; // file -> side of the picture it holds
    };
    // For PNG, image1.png (6) keeps its name. image1.gif (3) would become image1_gif.png, which
    // the picture of side 7 holds, so it gets _2. notes.gif (8) can't take notes.png from the
    // broken file and becomes notes_gif.png. For JPEG, image1.jpeg (4) keeps its name, image1.gif
    // takes image1_gif.jpeg, and image1_gif.png (7) has to move on to image1_gif_png.jpeg.
    // notes.jpeg is free there, so notes.gif gets it.
    const std::vector<Case> cases = {
        {"PNG",
         {{"image1.png", 6},
          {"image1_gif.png", 7},
          {"image1_gif_2.png", 3},
          {"image1_jpeg.png", 4},
          {"image1_jpg.png", 5},
          {"notes_gif.png", 8}}},
        {"JPEG",
         {{"image1.jpeg", 4},
          {"image1_gif.jpeg", 3},
          {"image1_jpg.jpeg", 5},
          {"image1_png.jpeg", 6},
          {"image1_gif_png.jpeg", 7},
          {"notes.jpeg", 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        fs::remove_all(base);
        fs::create_directories(base);
        ZipBuilder b;
        b.file("word/media/image1.gif", test::gif_bytes(3, 3, {{1, 2, 3, 255}}));
        b.file("word/media/image1.jpeg", test::jpeg_bytes(4, 4));
        b.file("word/media/image1.jpg", test::jpeg_bytes(5, 5));
        b.file("word/media/image1.png", test::png_bytes(6, 6));
        b.file("word/media/image1_gif.png", test::png_bytes(7, 7));
        b.file("word/media/notes.gif", test::gif_bytes(8, 8, {{1, 2, 3, 255}}));
        b.file("word/media/notes.png", "not an image"); // fails, and nothing overwrites it
        ASSERT_TRUE(b.write(document));
        // Each round begins with an empty queue, so the count of one message below belongs to this
        // round alone.
        queue.drain();

        ASSERT_TRUE(run(conversion_format_for_setting(c.format)).is_output_folder());

        std::map<std::string, int> sides;
        for (const auto& name : test::list_names(output_folder)) {
            // The broken file stays under its own name in both rounds. It can't be decoded, so its
            // text is compared and it is left out of the sizes.
            if (name == "notes.png") {
                EXPECT_EQ(test::read_bytes(output_folder / name), "not an image");
                continue;
            }
            const auto image = test::decode_image(output_folder / platform::from_utf8(name));
            ASSERT_TRUE(image) << name;
            // The pictures are square, so the width alone says which source a file came from.
            EXPECT_EQ(image->width, image->height) << name;
            sides[name] = image->width;
        }
        // Comparing whole maps catches a lost picture, one stored twice and two that changed
        // places.
        EXPECT_EQ(sides, c.sides);
        const auto messages = queue.drain();
        // One line for the broken notes.png. Meeting names are solved by renaming and aren't
        // reported as failures.
        ASSERT_EQ(messages.size(), 1u);
        const std::string line = std::get<run::LogMessage>(messages[0].content).line;
        EXPECT_NE(line.find("notes.png"), std::string::npos) << line;
    }
}

} // namespace
} // namespace pixelsieve::engine
