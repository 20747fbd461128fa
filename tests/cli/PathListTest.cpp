// --files-from lists as Windows tools write them: UTF-8 or the console's code page (cmd's
// dir /b in code page 932), byte-order marks, CR LF, NUL-ended entries; and a list that can't be
// read costs one line and exit 2, never an exception.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/PathList.h"
#include "cli/Program.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// 文書 and 資料 in code page 932.
const std::string bunsho_932 = "\x95\xb6\x8f\x91";
const std::string shiryo_932 = "\x8e\x91\x97\xbf";

std::string utf16le(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool null_separated;
    unsigned codepage;
    std::vector<std::string> paths;
    std::string failure; // empty: the list decodes to `paths`
};

TEST(PathList, DecodesEachEntryAsUtf8OrInTheCodePage)
{
    const DecodeCase cases[] = {
        {"utf8", "C:\\文書\\a.docx\nb.pdf", false, 932, {"C:\\文書\\a.docx", "b.pdf"}, ""},
        {"cp932_with_crlf",
         "C:\\" + bunsho_932 + "\\" + shiryo_932 + ".docx\r\n",
         false,
         932,
         {"C:\\文書\\資料.docx"},
         ""},
        {"utf8_and_cp932_lines",
         "C:\\資料.pdf\r\n" + bunsho_932 + ".docx\r\n",
         false,
         932,
         {"C:\\資料.pdf", "文書.docx"},
         ""},
        // Line numbers count blank lines, so that an editor finds the line.
        {"invalid_in_cp932",
         "a.docx\r\n\r\nb\x82\r\n",
         false,
         932,
         {},
         "line 3 of the list L is neither UTF-8 nor in code page 932"},
        {"invalid_in_utf8_code_page",
         "\x95\xb6\n",
         false,
         65001,
         {},
         "line 1 of the list L is neither UTF-8 nor in code page 65001"},
        // Without a code page (Linux) a name's bytes are the name.
        {"bytes_kept", bunsho_932 + ".docx\n", false, 0, {bunsho_932 + ".docx"}, ""},
        {"utf8_bom",
         "\xEF\xBB\xBF"
         "a.docx\r\nb.pdf",
         false,
         932,
         {"a.docx", "b.pdf"},
         ""},
        {"utf16_bom",
         utf16le(u"C:\\文書\\a.docx\r\nb.pdf\r\n"),
         false,
         932,
         {"C:\\文書\\a.docx", "b.pdf"},
         ""},
        {"utf16_odd_length",
         utf16le(u"a.docx") + "x",
         false,
         932,
         {},
         "the list L begins as UTF-16 but is not"},
        {"utf16_lone_surrogate",
         utf16le(u"a") + "\x00\xD8"s + utf16le(u"b").substr(2),
         false,
         932,
         {},
         "the list L begins as UTF-16 but is not"},
        {"nul_without_0",
         "a.docx\0b.pdf"s,
         false,
         932,
         {},
         "the list L holds a NUL byte; NUL-separated lists need -0"},
        {"nul_separated",
         "a.docx\0"s + bunsho_932 + "\\b.pdf\0\0c\r\n.pdf\0"s,
         true,
         932,
         {"a.docx", "文書\\b.pdf", "c\r\n.pdf"},
         ""},
        {"nul_separated_invalid",
         "a.docx\0\0\x82"s,
         true,
         932,
         {},
         "path 3 of the list L is neither UTF-8 nor in code page 932"},
        {"empty", "\r\n\n", false, 932, {}, ""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PathList list = decode_path_list(c.bytes, c.null_separated, c.codepage, "the list L");
        EXPECT_EQ(list.failure, c.failure);
        EXPECT_EQ(list.paths, c.paths);
    }
}

// The program over a list on standard input: paths that only the code page reads reach the
// run, and one that nothing reads stops it before it starts.
class ListOnStandardInput : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder = tmp / "入力";
        fs::create_directories(folder);
        // Not a package: the run says so, which is all this needs of it.
        ASSERT_TRUE(test::write_bytes(folder / platform::from_utf8("資料.docx"), "x"));
        setting.standard_input_codepage = 932;
    }

    int run(const std::string& list, std::vector<std::string> arguments)
    {
        std::istringstream input(list);
        setting.standard_input = &input;
        arguments.insert(arguments.end(), {"--files-from", "-"});
        return run_program(arguments, out, err, setting);
    }

    // The folder's path in code page 932: ASCII but for 入力.
    std::string folder_932() const
    {
        const std::string utf8 = platform::to_utf8(folder);
        return utf8.substr(0, utf8.size() - std::string("入力").size()) + "\x93\xfc\x97\xcd";
    }

    test::TempDir tmp;
    fs::path folder;
    ProgramSetting setting;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ListOnStandardInput, PathsInTheConsoleCodePageReachTheRun)
{
    const std::string separator(1, fs::path::preferred_separator);
    EXPECT_EQ(run(folder_932() + separator + shiryo_932 + ".docx\r\n", {"-q"}),
              exit_document_failed)
        << err.str();
    EXPECT_EQ(out.str(), "--- 1個の対象を処理します ---\n"
                         "(1/1): 資料.docx\n"
                         "  -> Office形式ではないか、ファイルが破損しています。\n"
                         "--- すべての処理が完了しました ---\n\n");
}

TEST_F(ListOnStandardInput, AnUndecodablePathIsOneLineAndExitTwo)
{
    EXPECT_EQ(run(platform::to_utf8(folder) + "\r\n" + folder_932() + "\x82\r\n", {"-q"}),
              exit_usage);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "pixelsieve-cli: line 2 of the list on standard input is neither "
                         "UTF-8 nor in code page 932\n");
}

} // namespace
} // namespace pixelsieve::cli
