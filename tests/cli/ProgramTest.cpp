/*
 * Drives run_program in-process from an argument list and checks exit code, standard output,
 * standard error and the optional summary file. The fixture builds a temporary folder of one-byte
 * documents and puts a fake extractor in the setting, so a document's name alone decides its
 * outcome and no real package is parsed. Each test adjusts the fixture's flags or setting, calls
 * run, then reads the captured streams and the recorded extractor calls. Those flags, the setting
 * and the call list persist between runs of one test, while both streams are cleared. The last
 * tests call json_line and progress_bar directly.
 */
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/Program.h"
#include "cli/RunPrinter.h"
#include "engine/FileNames.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::cli {
namespace {

namespace fs = std::filesystem;
using engine::ExtractionResult;

// A final newline adds no entry, but a blank line before it does: "a\n\n" gives {"a", ""}. That is
// why a message that itself ends in a newline shows up as an extra empty string in the expected
// lists.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A program run against fake extractors: office documents give a folder, PDFs no media, a
// name holding "bad" a failure.
class Program : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder = tmp / "入力 フォルダ";
        fs::create_directories(folder);
        // Five files, of which a folder run takes three: the "~$" name and the .txt are passed
        // over. The totals such as (1/3) in the tests rest on this list.
        for (const char* name : {"a.docx", "b.pdf", "bad.pptx", "~$a.docx", "skip.txt"})
            ASSERT_TRUE(test::write_bytes(folder / platform::from_utf8(name), "x"));
        // Stands in for both extractors. The order of the checks matters: the call is recorded
        // first, so failing documents are counted too, and "bad" is tested before the extension,
        // so a bad PDF would fail rather than report no media.
        auto fake = [this](const fs::path& document, const fs::path& base, std::string_view format,
                           run::MessageQueue& queue, int) {
            const std::string name = engine::file_name_utf8(document);
            {
                std::lock_guard lock(calls_mutex); // --jobs calls from several threads
                calls.push_back(name + " -> " + platform::to_utf8(base) + " " +
                                std::string(format));
            }
            // The flag is raised while the document is being handled, and the fake still returns
            // its normal result, so a test can tell the document in hand from those that follow.
            if (cancel_on_first_call)
                cancel.set();
            // Only a log line: the document goes on to succeed. This lets a test have a success
            // that still carries a failure text in the summary.
            if (name.find("log") != std::string::npos)
                queue.log("  -> 変換できません: image9.emf");
            if (name.find("bad") != std::string::npos)
                return ExtractionResult::failure("エラー: bad package");
            if (engine::last_extension(name) == ".pdf")
                return ExtractionResult::no_media();
            const fs::path output = engine::output_folder_for(base, document);
            // Without write_media the returned folder is never created on disk, so tests that only
            // look at messages leave the temporary folder unchanged.
            if (write_media) {
                fs::create_directories(output / "sub");
                test::write_bytes(output / "image1.png", "p");
                test::write_bytes(output / "sub/image2.gif", "g");
            }
            return ExtractionResult::output_folder(output);
        };
        setting.extractors = run::Extractors{fake, fake};
        // The setting holds a pointer to the fixture's own flag, so setting cancel inside the fake
        // reaches the run in progress.
        setting.cancel_requested = &cancel;
    }

    // Clears the two streams but neither calls nor cancel. A test that compares the calls of two
    // runs has to empty the list in between.
    int run(std::vector<std::string> arguments)
    {
        out.str("");
        err.str("");
        return run_program(arguments, out, err, setting);
    }

    std::string at(const char* name) const
    {
        return platform::to_utf8(folder / platform::from_utf8(name));
    }

    test::TempDir tmp;
    fs::path folder;
    ProgramSetting setting;
    // Guards calls while workers append. Tests read the list without the lock, once run has
    // returned.
    std::mutex calls_mutex;
    std::vector<std::string> calls;
    bool write_media = false; // an output folder gets two files, one in a sub-folder
    run::EventFlag cancel;
    // While true, every fake call sets cancel, not just the first; setting it again changes
    // nothing for the test.
    bool cancel_on_first_call = false;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(Program, PrintsTheLogLinesOfAFolderRunAndFailsOnAFailedDocument)
{
    // bad.pptx alone turns the exit code into a failure; the PDF without media does not. The
    // documents after and before it are still handled, and the closing message brings its own
    // newline, hence the last empty entry.
    EXPECT_EQ(run({platform::to_utf8(folder)}), exit_document_failed);
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{
                  "フォルダ内を検索中...", "--- 3個の対象を処理します ---", "(1/3): a.docx",
                  "  -> 完了", "(2/3): b.pdf", "  -> スキップ: 画像なし", "(3/3): bad.pptx",
                  "  -> エラー: bad package", "--- すべての処理が完了しました ---", ""}));
    EXPECT_EQ(err.str(), "");
}

TEST_F(Program, SucceedsWhenEveryDocumentGaveAFolderOrNoMedia)
{
    // b.pdf is given twice but runs once, at its first position, so the total is 2 and not 3. The
    // lower-case format reaches the extractor as "JPEG", and the -o folder replaces the document's
    // own folder as the base.
    EXPECT_EQ(run({"-f", "jpeg", "-o", "/出力", at("b.pdf"), at("a.docx"), at("b.pdf")}),
              exit_success);
    EXPECT_EQ(calls, (std::vector<std::string>{"b.pdf -> /出力 JPEG", "a.docx -> /出力 JPEG"}));
    EXPECT_EQ(lines_of(out.str()).front(), "--- 2個の対象を処理します ---");
}

TEST_F(Program, AFolderWithoutDocumentsIsASuccessfulRun)
{
    fs::create_directories(tmp / "空");
    // The empty folder makes the difference here: a searched folder with nothing in it is a
    // success, while skip.txt without any folder is among the usage errors tested below.
    EXPECT_EQ(run({platform::to_utf8(tmp / "空"), at("skip.txt")}), exit_success);
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{"フォルダ内を検索中...", "--- 0個の対象を処理します ---",
                                        "処理対象ファイルが見つかりませんでした。"}));
}

TEST_F(Program, AnUnsupportedNameCountsAsAFailedDocument)
{
    // The whole name is ".docx", with nothing before the dot. It is accepted as a given path and
    // then fails without reaching an extractor, so calls stays empty although the exit code
    // reports a failed document.
    ASSERT_TRUE(test::write_bytes(tmp / ".docx", "x"));
    EXPECT_EQ(run({platform::to_utf8(tmp / ".docx")}), exit_document_failed);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Program, InterruptFinishesTheDocumentInHandAndEndsCancelled)
{
    cancel_on_first_call = true;
    EXPECT_EQ(run({"--json", platform::to_utf8(folder)}), exit_cancelled);
    EXPECT_EQ(calls.size(), 1u);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"state","data":"cancelled"})");
    // One of three documents is done, so progress stops at a third. The comparison is on text, so
    // the last digit counts: 1.0 / 3 * 100 gives these digits, while 100.0 / 3 rounds to a
    // neighbouring double.
    EXPECT_EQ(lines[lines.size() - 2], R"({"type":"progress","data":33.33333333333333})");
}

TEST_F(Program, UsageErrorsPrintNothingOnStandardOutput)
{
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--bogus", at("a.docx")},
        {"-f", "gif", at("a.docx")},
        {"-t", "word", at("a.docx")},
        {"-t", "", at("a.docx")},             // no kind enabled
        {"-t", "pdf", at("a.docx")},          // nothing usable among the paths
        {at("missing.docx"), at("skip.txt")}, // nothing usable among the paths
        {"-o", "", at("a.docx")},             // custom output without a folder
        {at("a.docx"), "--output-dir"},
    };
    for (const auto& arguments : cases) {
        // front() on an empty vector is undefined, and the first case has no arguments, hence the
        // guard.
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        EXPECT_EQ(run(arguments), exit_usage);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("pixelsieve-cli: "), std::string::npos);
    }
    // calls is not cleared between runs, so this one check covers all the cases above.
    EXPECT_TRUE(calls.empty());
}

TEST_F(Program, JsonLinesCarryEveryMessage)
{
    EXPECT_EQ(run({"--json", at("a.docx")}), exit_success);
    std::vector<std::pair<std::string, nlohmann::json>> got;
    for (const std::string& line : lines_of(out.str())) {
        const nlohmann::json object = nlohmann::json::parse(line);
        // Exactly two keys are allowed, so a field added to the JSON lines makes this fail even
        // when type and data are right.
        ASSERT_EQ(object.size(), 2u) << line;
        got.emplace_back(object.at("type").get<std::string>(), object.at("data"));
    }
    // The output folder is the document's stem plus "media", next to the document: a.docx gives
    // amedia.
    const std::string output_folder = at("amedia");
    const std::vector<std::pair<std::string, nlohmann::json>> expected{
        {"state", "start"},
        {"log", "--- 1個の対象を処理します ---"},
        {"log", "(1/1): a.docx"},
        {"log", "  -> 完了"},
        {"enable_open_folder", output_folder},
        {"progress", 100.0},
        {"log", "--- すべての処理が完了しました ---\n"},
        {"state", "finished"}};
    EXPECT_EQ(got, expected);
    // The comparison above can't see this: nlohmann::json treats the integer 100 and the float
    // 100.0 as equal. Entry 5 is the progress message.
    EXPECT_TRUE(got[5].second.is_number_float());
}

TEST_F(Program, ProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    setting.err_is_terminal = false;
    run({at("a.docx"), at("b.pdf")});
    EXPECT_EQ(err.str(), "");

    setting.err_is_terminal = true;
    // The terminal flag stays true here, so the silence comes from -q alone.
    run({"-q", at("a.docx"), at("b.pdf")});
    EXPECT_EQ(err.str(), "");

    run({at("a.docx"), at("b.pdf")});
    const std::string bar = err.str();
    EXPECT_NE(bar.find("] 0/2"), std::string::npos) << bar;
    EXPECT_NE(bar.find("] 1/2"), std::string::npos) << bar;
    EXPECT_NE(bar.find("] 2/2"), std::string::npos) << bar;
    // The bar is wiped at the end, and standard output holds log lines only.
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
    // The log lines of these two documents hold no bracket, so a "[" on standard output could only
    // come from the bar.
    EXPECT_EQ(out.str().find('['), std::string::npos);
}

struct ListCase {
    const char* name;
    // A std::string and not a C string, because a NUL separator has to keep its length of one; as
    // a C string it would read as empty.
    std::string separator;
    bool null_separated;
    bool from_standard_input;
};

// Program already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class FilesFrom : public Program, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FilesFrom, ReadsPathsAsTheCommandLineGivesThem)
{
    const ListCase& c = GetParam();
    const std::string sep = c.separator;
    // Blank entries are skipped; a path may repeat, as on the command line.
    const std::string list = at("b.pdf") + sep + sep + platform::to_utf8(folder) + sep +
                             at("b.pdf") + sep + at("skip.txt");
    std::vector<std::string> arguments{"-t", "pdf,office", at("a.docx")};
    if (c.null_separated)
        arguments.push_back("-0");
    // Declared outside the branch because the setting keeps a pointer to it, and it must still
    // exist when run reads the list.
    std::istringstream input(list);
    if (c.from_standard_input) {
        setting.standard_input = &input;
        arguments.insert(arguments.end(), {"--files-from", "-"});
    } else {
        ASSERT_TRUE(test::write_bytes(tmp / "一覧.txt", list));
        arguments.insert(arguments.end(), {"--files-from", platform::to_utf8(tmp / "一覧.txt")});
    }
    EXPECT_EQ(run(arguments), exit_document_failed);
    // Copied before the second run, since calls is emptied by hand and run clears out.
    const std::vector<std::string> with_list = calls;
    const std::string with_list_out = out.str();

    calls.clear();
    // The same paths in the same order, repeats included, written as plain arguments. Equal calls
    // and equal output show that list entries are taken as if they followed a.docx on the command
    // line.
    EXPECT_EQ(run({"-t", "pdf,office", at("a.docx"), at("b.pdf"), platform::to_utf8(folder),
                   at("b.pdf"), at("skip.txt")}),
              exit_document_failed);
    EXPECT_EQ(with_list, calls);
    EXPECT_EQ(with_list_out, out.str());
    // Both a.docx and b.pdf are named directly and found again in the folder, yet each runs once;
    // only bad.pptx comes from the folder alone.
    EXPECT_EQ(calls.size(), 3u); // a.docx, b.pdf, bad.pptx
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, FilesFrom,
    ::testing::Values(ListCase{"LineFeeds", "\n", false, false},
                      ListCase{"WindowsLineEnds", "\r\n", false, false},
                      ListCase{"NulBytes", std::string(1, '\0'), true, false},
                      ListCase{"StandardInput", "\n", false, true},
                      ListCase{"NulBytesOnStandardInput", std::string(1, '\0'), true, true}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST_F(Program, AListThatCannotBeReadOrNamesNothingIsAUsageError)
{
    // Blank entries only. Unlike an empty folder, a list that names nothing is a usage error.
    ASSERT_TRUE(test::write_bytes(tmp / "empty.txt", "\n\n"));
    // The NUL is appended as a char, which keeps it in the string; inside a C string literal it
    // would end the text.
    ASSERT_TRUE(test::write_bytes(tmp / "nul.txt", at("a.docx") + '\0' + at("b.pdf")));
    const std::vector<std::vector<std::string>> cases{
        {"--files-from", platform::to_utf8(tmp / "missing.txt")},
        {"--files-from", "-"}, // no standard input to be had
        {"--files-from", platform::to_utf8(tmp / "empty.txt")},
        // No path holds a NUL: the list was made for -0.
        {"--files-from", platform::to_utf8(tmp / "nul.txt")},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(run(arguments), exit_usage);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("pixelsieve-cli: "), std::string::npos);
    }
    EXPECT_TRUE(calls.empty());
}

// Keeps the file's line order. A line that isn't valid JSON throws, which GoogleTest reports as a
// failure of the calling test.
std::vector<nlohmann::json> summary_lines(const fs::path& file)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines_of(test::read_bytes(file)))
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

TEST_F(Program, SummaryHasOneObjectPerDocumentInTheRunsOrder)
{
    write_media = true;
    ASSERT_TRUE(test::write_bytes(folder / "log.docx", "x"));
    ASSERT_TRUE(test::write_bytes(tmp / ".docx", "x"));
    const fs::path summary = tmp / "要約.jsonl";
    ASSERT_TRUE(test::write_bytes(summary, "an older summary, replaced"));
    EXPECT_EQ(run({"--summary", platform::to_utf8(summary), platform::to_utf8(folder),
                   platform::to_utf8(tmp / ".docx")}),
              exit_document_failed);
    using nlohmann::json;
    // The files count includes sub-folders: image1.png and sub/image2.gif make 2. For log.docx the
    // logged text loses its "  -> " prefix and is listed under failures although the outcome is a
    // success. A document without failures must carry an empty array, not null.
    const std::vector<json> expected{
        {{"path", platform::to_utf8(tmp / ".docx")}, // given files come before folders
         {"outcome", "failure"},
         {"output_folder", nullptr},
         {"files", 0},
         {"failures", {"サポートされていないファイル形式です。"}}},
        {{"path", at("a.docx")},
         {"outcome", "output_folder"},
         {"output_folder", at("amedia")},
         {"files", 2},
         {"failures", json::array()}},
        {{"path", at("b.pdf")},
         {"outcome", "no_media"},
         {"output_folder", nullptr},
         {"files", 0},
         {"failures", json::array()}},
        {{"path", at("bad.pptx")},
         {"outcome", "failure"},
         {"output_folder", nullptr},
         {"files", 0},
         {"failures", {"エラー: bad package"}}},
        {{"path", at("log.docx")},
         {"outcome", "output_folder"},
         {"output_folder", at("logmedia")},
         {"files", 2},
         {"failures", {"変換できません: image9.emf"}}}};
    EXPECT_EQ(summary_lines(summary), expected);
    // The conversion line still reaches the log.
    EXPECT_NE(out.str().find("  -> 変換できません: image9.emf\n  -> 完了\n"), std::string::npos);
    // The exact listing shows that writing the summary left no other file beside it.
    EXPECT_EQ(test::list_names(tmp.path()),
              (std::vector<std::string>{".docx", "入力 フォルダ", "要約.jsonl"}));
}

TEST_F(Program, SummaryOfACancelledRunNamesTheDocumentsNotRun)
{
    cancel_on_first_call = true;
    const fs::path summary = tmp / "s.jsonl";
    EXPECT_EQ(run({"-j", "2", "--summary", platform::to_utf8(summary), platform::to_utf8(folder)}),
              exit_cancelled);
    std::vector<std::string> outcomes;
    for (const nlohmann::json& object : summary_lines(summary))
        outcomes.push_back(object.at("outcome"));
    // All three documents get a line, run or not. The middle outcome is not checked, because with
    // two jobs it depends on whether b.pdf was taken up before the cancel was seen.
    EXPECT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes.front(), "output_folder");
    EXPECT_EQ(outcomes.back(), "not_run");
}

TEST_F(Program, ASummaryThatCannotBeWrittenFailsTheRun)
{
    // The parent folder of the summary doesn't exist. a.docx itself succeeds, so the exit code
    // comes from the summary alone, and the closing log line shows that the documents were still
    // processed.
    EXPECT_EQ(run({"--summary", platform::to_utf8(tmp / "無い/s.jsonl"), at("a.docx")}),
              exit_document_failed);
    EXPECT_NE(err.str().find("pixelsieve-cli: the summary was not written: "), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("--- すべての処理が完了しました ---"), std::string::npos);
}

TEST_F(Program, JobsPrintWhatARunOfOneAtATimePrints)
{
    ASSERT_TRUE(test::write_bytes(folder / "a.pdf", "x")); // the same output folder as a.docx
    ASSERT_TRUE(test::write_bytes(folder / "log.docx", "x"));
    setting.threads = 4;
    // "--quiet" only fills the place of "--json", so that the plain text output goes through the
    // same comparison.
    for (const char* json : {"--quiet", "--json"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(run({json, platform::to_utf8(folder)}), exit_document_failed);
        const std::string one = out.str();
        for (const char* jobs : {"2", "4", "0"}) {
            SCOPED_TRACE(jobs);
            EXPECT_EQ(run({json, "--jobs", jobs, platform::to_utf8(folder)}), exit_document_failed);
            // The whole text must match, order included, even when documents finish out of turn.
            // calls is not compared, as its order depends on the threads.
            EXPECT_EQ(out.str(), one);
        }
    }
}

TEST(JsonLine, NumbersStayNumbersAndBadBytesDoNotStopARun)
{
    EXPECT_EQ(json_line(run::RunMessage::progress(40.0)), R"({"type":"progress","data":40.0})");
    // Each byte that isn't valid UTF-8 becomes one U+FFFD, written EF BF BD, so two bad bytes give
    // two replacements and no exception.
    EXPECT_EQ(json_line(run::RunMessage::log("(1/1): \xff\xfe.docx")),
              "{\"type\":\"log\",\"data\":\"(1/1): \xef\xbf\xbd\xef\xbf\xbd.docx\"}");
    // The newline is escaped, which keeps one message on one line of output.
    EXPECT_EQ(json_line(run::RunMessage::log("a \"b\"\n")), R"({"type":"log","data":"a \"b\"\n"})");
}

TEST(ProgressBar, FillsByTheDocumentsDone)
{
    EXPECT_EQ(progress_bar(0, 4, 8), "[        ] 0/4");
    // A quarter of 8 cells is 2 marks; the rest is padded with spaces so the bar keeps its width.
    EXPECT_EQ(progress_bar(1, 4, 8), "[##      ] 1/4");
    EXPECT_EQ(progress_bar(4, 4, 8), "[########] 4/4");
}

} // namespace
} // namespace pixelsieve::cli
