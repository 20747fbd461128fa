/*
 * Checks the command-line program from outside: the tests pass it argument lists and compare the
 * exit code, both output streams and the files left behind. The Program fixture swaps the
 * extractors for a fake that picks a document's result from its name and records the call, so
 * order, cancelling and messages can be tested without real documents. RealRun builds small office
 * packages and PDFs and runs the real extractors over them, to see which folders and pictures end
 * up on disk. In both, run() empties the two streams and passes on the shared setting, so a test
 * must change the setting before the call. The calls the fake records pile up over several runs
 * until a test clears them.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/Program.h"
#include "cli/RunPrinter.h"
#include "engine/FileNames.h"
#include "platform/Utf8Path.h"
#include "run/EventFlag.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::cli {
namespace {

namespace fs = std::filesystem;
using engine::ExtractionResult;

// std::getline drops the line feed, and a text that ends in one gives no extra entry: "a\n" is
// {"a"}, while "a\n\n" is {"a", ""}. A log message that carries its own line feed therefore shows
// up as a trailing empty string.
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
    // Five files go into the folder but runs over it count three documents: "~$a.docx" and
    // "skip.txt" are there to be passed over. All hold just "x", since the fake goes by the name
    // and doesn't open them.
    void SetUp() override
    {
        folder = tmp / "入力 フォルダ";
        fs::create_directories(folder);
        for (const char* name : {"a.docx", "b.pdf", "bad.pptx", "~$a.docx", "skip.txt"})
            ASSERT_TRUE(test::write_bytes(folder / platform::from_utf8(name), "x"));
        // The fake keeps the extractors' contract as the run sees it: log lines go through the
        // queue, the result is returned, and files appear only under target.folder.
        auto fake = [this](const fs::path& document, const engine::OutputTarget& target,
                           engine::ConversionFormat format, run::MessageQueue& queue, int) {
            // The folder above the output folder is recorded, which is the place -o sets, so a
            // call reads "b.pdf -> /出力 JPEG".
            const fs::path base = target.folder.parent_path();
            const std::string name = engine::file_name_utf8(document);
            {
                std::lock_guard lock(calls_mutex); // --jobs calls from several threads
                calls.push_back(name + " -> " + platform::to_utf8(base) + " " +
                                std::string(engine::conversion_format_text(format)));
            }
            // The flag goes up while this document is still in hand, and the call then carries on
            // to its normal result. That lets a test tell finishing the current document from
            // dropping it.
            if (cancel_on_first_call)
                cancel.set();
            // A logged line is not a failure: "log.docx" goes on from here to the output folder at
            // the end.
            if (name.find("log") != std::string::npos)
                queue.log("  -> 変換できません: image9.emf");
            // Tested before the extension, so a name holding "bad" fails whatever kind of document
            // it is.
            if (name.find("bad") != std::string::npos)
                return ExtractionResult::failure("エラー: bad package");
            if (engine::last_extension(name) == ".pdf")
                return ExtractionResult::no_media();
            const fs::path& output = target.folder;
            // Without write_media the result names a folder that was not created. Tests can then
            // give an output place such as /出力 without anything being written there.
            if (write_media) {
                fs::create_directories(output / "sub");
                test::write_bytes(output / "image1.png", "p");
                test::write_bytes(output / "sub/image2.gif", "g");
            }
            return ExtractionResult::output_folder(output);
        };
        // The lambda holds its own copy of the fake, which outlives SetUp, and the fixture by
        // pointer. Keeping the options here shows both that extractors were asked for and with
        // which options.
        setting.extractors_for = [this, fake](const engine::PdfOptions& pdf) {
            pdf_options = pdf;
            return run::Extractors{fake, fake};
        };
        // The setting holds a pointer to the fixture's flag, so a set made inside an extractor
        // call is seen by the run in progress. Nothing here lowers the flag again, so a test that
        // cancels makes one run.
        setting.cancel_requested = &cancel;
    }

    // Clears the text of both streams, so expectations after a call see that run alone. It leaves
    // calls, cancel and pdf_options as they are; a test that runs twice and compares them must
    // reset them itself.
    int run(std::vector<std::string> arguments)
    {
        out.str("");
        err.str("");
        return run_program(arguments, out, err, setting);
    }

    // Gives the path as UTF-8 with the platform's separators, the form in which arguments go in
    // and in which the summary and JSON messages give paths back.
    std::string at(const char* name) const
    {
        return platform::to_utf8(folder / platform::from_utf8(name));
    }

    test::TempDir tmp;
    fs::path folder;
    ProgramSetting setting;
    // Guards calls while extractors run on several threads; the tests read calls without it, after
    // run_program has returned.
    std::mutex calls_mutex;
    std::vector<std::string> calls;
    bool write_media = false; // an output folder gets two files, one in a sub-folder
    run::EventFlag cancel;
    bool cancel_on_first_call = false;
    // Empty until a run asks for extractors, which keeps "not asked" apart from "asked with the
    // defaults".
    std::optional<engine::PdfOptions> pdf_options; // what the run asked its extractors for
    std::ostringstream out;
    std::ostringstream err;
};

// One failed document out of three is enough for the failing exit code, but the run still goes
// through to its closing line. The last "" comes from that closing message, which ends in a line
// feed of its own before the printer adds another.
TEST_F(Program, PrintsTheLogLinesOfAFolderRunAndFailsOnAFailedDocument)
{
    EXPECT_EQ(run({platform::to_utf8(folder)}), exit_document_failed);
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{
                  "フォルダ内を検索中...", "--- 3個の対象を処理します ---", "(1/3): a.docx",
                  "  -> 完了", "(2/3): b.pdf", "  -> スキップ: 画像なし", "(3/3): bad.pptx",
                  "  -> エラー: bad package", "--- すべての処理が完了しました ---", ""}));
    EXPECT_EQ(err.str(), "");
}

// --keep-transparency reaches the PDF extraction's options; without it they are the defaults.
TEST_F(Program, KeepTransparencyIsThePdfExtractionsOption)
{
    for (const bool keep : {false, true}) {
        // Without the reset, the options of the previous round could satisfy the check below even
        // if this run had asked for no extractors.
        pdf_options.reset();
        std::vector<std::string> arguments{at("b.pdf")};
        if (keep)
            arguments.insert(arguments.begin(), "--keep-transparency");
        EXPECT_EQ(run(arguments), exit_success);
        ASSERT_TRUE(pdf_options);
        EXPECT_EQ(pdf_options->keep_transparency, keep);
    }
}

TEST_F(Program, SucceedsWhenEveryDocumentGaveAFolderOrNoMedia)
{
    EXPECT_EQ(run({"-f", "jpeg", "-o", "/出力", at("b.pdf"), at("a.docx"), at("b.pdf")}),
              exit_success);
    // The folder of -o with the platform's separators.
#ifdef _WIN32
    const std::string output = "\\出力";
#else
    const std::string output = "/出力";
#endif
    EXPECT_EQ(calls, (std::vector<std::string>{"b.pdf -> " + output + " JPEG",
                                               "a.docx -> " + output + " JPEG"}));
    EXPECT_EQ(lines_of(out.str()).front(), "--- 2個の対象を処理します ---");
}

// skip.txt alone is a usage error, but a folder beside it makes this a proper run that happens to
// find nothing, so the exit code is success and standard output holds the search line and the
// count of 0.
TEST_F(Program, AFolderWithoutDocumentsIsASuccessfulRun)
{
    fs::create_directories(tmp / "空");
    EXPECT_EQ(run({platform::to_utf8(tmp / "空"), at("skip.txt")}), exit_success);
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{"フォルダ内を検索中...", "--- 0個の対象を処理します ---",
                                        "処理対象ファイルが見つかりませんでした。"}));
}

// A name that is nothing but an extension gets as far as being a target of the run, but is refused
// before an extractor is called. It must still show in the exit code.
TEST_F(Program, AnUnsupportedNameCountsAsAFailedDocument)
{
    ASSERT_TRUE(test::write_bytes(tmp / ".docx", "x"));
    EXPECT_EQ(run({platform::to_utf8(tmp / ".docx")}), exit_document_failed);
    EXPECT_TRUE(calls.empty());
}

// The fake raises the flag during a.docx, the first of three. That document still finishes and
// reports its progress, the other two are not called, and the last message is the cancelled state.
TEST_F(Program, InterruptFinishesTheDocumentInHandAndEndsCancelled)
{
    cancel_on_first_call = true;
    EXPECT_EQ(run({"--json", platform::to_utf8(folder)}), exit_cancelled);
    EXPECT_EQ(calls.size(), 1u);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"state","data":"cancelled"})");
    // One of three done, as the text of a double. The digits depend on the order of the
    // arithmetic: 1.0 / 3 * 100 gives 33.33333333333333, while 100.0 / 3 gives 33.333333333333336,
    // so rewriting the formula can break this line.
    EXPECT_EQ(lines[lines.size() - 2], R"({"type":"progress","data":33.33333333333333})");
}

// Each case must be turned down before any output or extraction starts, so that a script reading
// standard output doesn't mistake an error for results.
TEST_F(Program, UsageErrorsPrintNothingOnStandardOutput)
{
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--bogus", at("a.docx")},
        {"-f", "gif", at("a.docx")},
        {"-t", "word", at("a.docx")},
        {"-t", "", at("a.docx")},    // no kind enabled
        {"-t", "pdf", at("a.docx")}, // nothing usable among the paths
        {at("skip.txt")},            // nothing usable among the paths
        {"-o", "", at("a.docx")},    // custom output without a folder
        {at("a.docx"), "--output-dir"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        EXPECT_EQ(run(arguments), exit_usage);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("pixelsieve-cli: "), std::string::npos);
    }
    // run() doesn't clear calls, so this one check covers all the cases above.
    EXPECT_TRUE(calls.empty());
}

// Pins the whole message sequence of a one-document run. The closing log line keeps its line feed
// inside the JSON string, where it is escaped, so one message stays one line.
TEST_F(Program, JsonLinesCarryEveryMessage)
{
    EXPECT_EQ(run({"--json", at("a.docx")}), exit_success);
    std::vector<std::pair<std::string, nlohmann::json>> got;
    for (const std::string& line : lines_of(out.str())) {
        const nlohmann::json object = nlohmann::json::parse(line);
        // Exactly the two keys "type" and "data": a further key would change the format for
        // readers of these lines.
        ASSERT_EQ(object.size(), 2u) << line;
        got.emplace_back(object.at("type").get<std::string>(), object.at("data"));
    }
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
    // nlohmann::json compares numbers by value across kinds, so an integer 100 would equal 100.0
    // in the comparison above. This checks that progress, the sixth message, is written as a
    // floating-point number.
    EXPECT_TRUE(got[5].second.is_number_float());
}

// Three runs tell the two conditions apart: no terminal, a terminal with -q, and a terminal
// without it. Only the last may write to standard error.
TEST_F(Program, ProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    setting.err_is_terminal = false;
    run({at("a.docx"), at("b.pdf")});
    EXPECT_EQ(err.str(), "");

    setting.err_is_terminal = true;
    run({"-q", at("a.docx"), at("b.pdf")});
    EXPECT_EQ(err.str(), "");

    run({at("a.docx"), at("b.pdf")});
    const std::string bar = err.str();
    // The bar is drawn once before any document is done and again after each, so two documents
    // give 0/2, 1/2 and 2/2.
    EXPECT_NE(bar.find("] 0/2"), std::string::npos) << bar;
    EXPECT_NE(bar.find("] 1/2"), std::string::npos) << bar;
    EXPECT_NE(bar.find("] 2/2"), std::string::npos) << bar;
    // The bar is wiped at the end, and standard output holds log lines only.
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
    // The log lines of these two documents hold no bracket, so a single one here would mean that
    // the bar went to the wrong stream.
    EXPECT_EQ(out.str().find('['), std::string::npos);
}

// One way of handing over a list: how its entries are separated, whether -0 goes with it, and
// whether it comes from a file or from standard input.
struct ListCase {
    const char* name;
    std::string separator;
    bool null_separated;
    bool from_standard_input;
};

// Joins the fixture with its parameter, so each list case gets a fresh temporary folder, setting
// and fake.
class FilesFrom : public Program, public ::testing::WithParamInterface<ListCase> {};

// Runs the same paths twice, first partly through a list and then all as arguments, and expects
// equal calls and equal output. The list has a blank entry, a repeated path, a folder, an unusable
// name and no separator at its end.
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
    std::istringstream input(list);
    if (c.from_standard_input) {
        // The setting keeps only a pointer, so the stream is declared outside this branch to
        // outlive the run.
        setting.standard_input = &input;
        arguments.insert(arguments.end(), {"--files-from", "-"});
    } else {
        ASSERT_TRUE(test::write_bytes(tmp / "一覧.txt", list));
        arguments.insert(arguments.end(), {"--files-from", platform::to_utf8(tmp / "一覧.txt")});
    }
    EXPECT_EQ(run(arguments), exit_document_failed);
    // Copies are needed: the next run empties out, and calls is cleared by hand below.
    const std::vector<std::string> with_list = calls;
    const std::string with_list_out = out.str();

    calls.clear();
    EXPECT_EQ(run({"-t", "pdf,office", at("a.docx"), at("b.pdf"), platform::to_utf8(folder),
                   at("b.pdf"), at("skip.txt")}),
              exit_document_failed);
    EXPECT_EQ(with_list, calls);
    EXPECT_EQ(with_list_out, out.str());
    // a.docx and b.pdf are each named directly and found again in the folder, yet run once.
    EXPECT_EQ(calls.size(), 3u); // a.docx, b.pdf, bad.pptx
}

// The NUL separators are built with a count because a string made from the literal "\0" stops at
// the NUL and would be empty. The lambda puts the case's name into the test's name, so names must
// be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Lists, FilesFrom,
    ::testing::Values(ListCase{"LineFeeds", "\n", false, false},
                      ListCase{"WindowsLineEnds", "\r\n", false, false},
                      ListCase{"NulBytes", std::string(1, '\0'), true, false},
                      ListCase{"StandardInput", "\n", false, true},
                      ListCase{"NulBytesOnStandardInput", std::string(1, '\0'), true, true}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// A list that can't be used stops the program just as bad arguments do: exit code for usage, a
// message on standard error, nothing on standard output.
TEST_F(Program, AListThatCannotBeReadOrNamesNothingIsAUsageError)
{
    ASSERT_TRUE(test::write_bytes(tmp / "empty.txt", "\n\n"));
    // Adding '\0' as a char keeps it in the string. The first path in this list does exist, so the
    // empty calls at the end show that no part of a refused list is run.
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

// A line that is not valid JSON makes parse throw, which fails the test, so callers get whole
// objects or no result.
std::vector<nlohmann::json> summary_lines(const fs::path& file)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines_of(test::read_bytes(file)))
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

// Covers the outcomes of a run that isn't cancelled. log.docx is the mixed case: its conversion
// line is listed under failures without the "  -> " in front, while its outcome stays
// output_folder. "files" is 2 because the picture in the sub-folder counts too.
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
    // The empty lists are spelled json::array() because empty braces would make a null. Braces
    // around one string make an array of one.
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
    // Nothing else may remain beside the summary, such as a temporary file from writing it.
    EXPECT_EQ(test::list_names(tmp.path()),
              (std::vector<std::string>{".docx", "入力 フォルダ", "要約.jsonl"}));
}

// Even a cancelled run writes its summary, with a line for each of the three documents.
TEST_F(Program, SummaryOfACancelledRunNamesTheDocumentsNotRun)
{
    cancel_on_first_call = true;
    const fs::path summary = tmp / "s.jsonl";
    EXPECT_EQ(run({"-j", "2", "--summary", platform::to_utf8(summary), platform::to_utf8(folder)}),
              exit_cancelled);
    std::vector<std::string> outcomes;
    for (const nlohmann::json& object : summary_lines(summary))
        outcomes.push_back(object.at("outcome"));
    EXPECT_EQ(outcomes.size(), 3u);
    // The middle document, b.pdf, is left out of the checks: with two jobs it may or may not have
    // started when the flag goes up. The third has to wait for one of the first two, and both
    // raise the flag before they return, so it is not run.
    EXPECT_EQ(outcomes.front(), "output_folder");
    EXPECT_EQ(outcomes.back(), "not_run");
}

// The folder for the summary doesn't exist. a.docx itself succeeds and the log reaches its closing
// line, so the failing exit code comes from the summary alone.
TEST_F(Program, ASummaryThatCannotBeWrittenFailsTheRun)
{
    EXPECT_EQ(run({"--summary", platform::to_utf8(tmp / "無い/s.jsonl"), at("a.docx")}),
              exit_document_failed);
    EXPECT_NE(err.str().find("pixelsieve-cli: the summary was not written: "), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("--- すべての処理が完了しました ---"), std::string::npos);
}

// The output of several jobs must equal that of one, byte for byte, so lines of documents handled
// at the same time may not mix. a.pdf and a.docx want the same output folder, which brings the
// choice of folder names into the comparison as well.
TEST_F(Program, JobsPrintWhatARunOfOneAtATimePrints)
{
    ASSERT_TRUE(test::write_bytes(folder / "a.pdf", "x")); // the same output folder as a.docx
    ASSERT_TRUE(test::write_bytes(folder / "log.docx", "x"));
    setting.threads = 4;
    for (const char* json : {"--quiet", "--json"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(run({json, platform::to_utf8(folder)}), exit_document_failed);
        // Kept as a copy, since the runs in the inner loop empty out.
        const std::string one = out.str();
        for (const char* jobs : {"2", "4", "0"}) {
            SCOPED_TRACE(jobs);
            EXPECT_EQ(run({json, "--jobs", jobs, platform::to_utf8(folder)}), exit_document_failed);
            EXPECT_EQ(out.str(), one);
        }
    }
}

// A progress of 40.0 keeps its decimal part. Bytes that are not UTF-8 would make the JSON library
// throw by default; here each bad byte becomes U+FFFD, so \xff\xfe turns into two of them. A line
// feed in a message is escaped and doesn't split the line.
TEST(JsonLine, NumbersStayNumbersAndBadBytesDoNotStopARun)
{
    EXPECT_EQ(json_line(run::RunMessage::progress(40.0)), R"({"type":"progress","data":40.0})");
    EXPECT_EQ(json_line(run::RunMessage::log("(1/1): \xff\xfe.docx")),
              "{\"type\":\"log\",\"data\":\"(1/1): \xef\xbf\xbd\xef\xbf\xbd.docx\"}");
    EXPECT_EQ(json_line(run::RunMessage::log("a \"b\"\n")), R"({"type":"log","data":"a \"b\"\n"})");
}

// The third argument is the width between the brackets: 1 of 4 over 8 cells fills 8 * 1 / 4 = 2 of
// them.
TEST(ProgressBar, FillsByTheDocumentsDone)
{
    EXPECT_EQ(progress_bar(0, 4, 8), "[        ] 0/4");
    EXPECT_EQ(progress_bar(1, 4, 8), "[##      ] 1/4");
    EXPECT_EQ(progress_bar(4, 4, 8), "[########] 4/4");
}

// The real extractors over documents made here.
class RealRun : public ::testing::Test {
  protected:
    // The same reset as in the other fixture, but the setting keeps its default extractors unless
    // a test replaces them.
    int run(std::vector<std::string> arguments)
    {
        out.str("");
        err.str("");
        return run_program(arguments, out, err, setting);
    }
    std::string at(const std::string& name) const { return platform::to_utf8(tmp / name); }
    // With `size`, each picture is that many bytes that don't compress.
    bool docx(const std::string& name, const std::vector<std::string>& pictures,
              std::size_t size = 0)
    {
        std::vector<std::pair<std::string, std::string>> media;
        // The seed is the number of pictures added so far, 0 and then 1 and so on, so that
        // pictures of equal size get different seeds. Without a size the content comes from the
        // name and differs with it.
        for (const std::string& picture : pictures)
            media.emplace_back(picture, size ? test::noise_bytes(size, std::uint32_t(media.size()))
                                             : "bytes of " + picture);
        // Names may contain folders, as in "in/media.docx", which have to exist before the file is
        // written. The package is built the same way whatever the extension, so .xlsx and .pptx
        // names work here too.
        fs::create_directories((tmp / name).parent_path());
        return test::docx_with_media(media).write(tmp / name);
    }
    // One page with one image, so the tests expect exactly one file in the output folder of such a
    // PDF.
    bool pdf(const std::string& name)
    {
        test::PdfBuilder builder;
        builder.add_page_with({builder.add_rgb_image(4, 4, 200, 10, 10)});
        fs::create_directories((tmp / name).parent_path());
        return test::write_bytes(tmp / name, builder.build());
    }
    // The summary's lines as (file name of the path, outcome, output folder's name, files).
    std::vector<std::string> summary_of(const fs::path& file)
    {
        std::vector<std::string> rows;
        for (const std::string& line : lines_of(test::read_bytes(file))) {
            const auto object = nlohmann::json::parse(line);
            // A null folder becomes "-", so every row has the same four parts, for example
            // "無い.docx failure - 0" or "a.docx output_folder amedia 1".
            const std::string folder = object["output_folder"].is_null()
                                           ? "-"
                                           : engine::file_name_utf8(platform::from_utf8(
                                                 object["output_folder"].get<std::string>()));
            rows.push_back(
                engine::file_name_utf8(platform::from_utf8(object["path"].get<std::string>())) +
                " " + object["outcome"].get<std::string>() + " " + folder + " " +
                std::to_string(object["files"].get<int>()));
        }
        return rows;
    }

    test::TempDir tmp;
    ProgramSetting setting;
    std::ostringstream out;
    std::ostringstream err;
};

// 見積書.xlsx from two client folders, and a.docx beside a.pptx, into one output folder: no
// document's pictures replace another's, on one job or four; a second run replaces them.
TEST_F(RealRun, DocumentsThatWouldMeetInOneFolderKeepTheirPicturesApart)
{
    ASSERT_TRUE(docx("顧客1/見積書.xlsx", {"one.png"}));
    ASSERT_TRUE(docx("顧客2/見積書.xlsx", {"two.png", "three.png"}));
    ASSERT_TRUE(docx("顧客2/a.docx", {"a.png"}));
    ASSERT_TRUE(docx("顧客2/a.pptx", {"b.png", "c.png", "d.png"}));
    // The first round creates the folders and the next two find them in place. Equal results in
    // all three show that names are shared out by the run's order, not by what is already on disk;
    // otherwise the second round could end up with further numbered folders.
    for (const char* jobs : {"1", "4", "1"}) {
        SCOPED_TRACE(jobs);
        ASSERT_EQ(run({"--jobs", jobs, "-o", at("出力"), "--summary", at("summary.jsonl"),
                       at("顧客1/見積書.xlsx"), at("顧客2")}),
                  exit_success)
            << err.str();
        // The full listing also shows that no work folder is left behind.
        EXPECT_EQ(test::list_names(tmp / "出力"),
                  (std::vector<std::string>{"amedia", "amedia_2", "見積書media", "見積書media_2"}));
        EXPECT_EQ(test::list_names(tmp / "出力/見積書media"), std::vector<std::string>{"one.png"});
        EXPECT_EQ(test::list_names(tmp / "出力/見積書media_2"),
                  (std::vector<std::string>{"three.png", "two.png"}));
        EXPECT_EQ(test::list_names(tmp / "出力/amedia_2").size(), 3u);
        // The file given directly comes first and gets the plain name 見積書media; the one found in
        // the folder comes last and gets the _2.
        EXPECT_EQ(summary_of(tmp / "summary.jsonl"),
                  (std::vector<std::string>{"見積書.xlsx output_folder 見積書media 1",
                                            "a.docx output_folder amedia 1",
                                            "a.pptx output_folder amedia_2 3",
                                            "見積書.xlsx output_folder 見積書media_2 2"}));
        const std::vector<std::string> lines = lines_of(out.str());
        // A reader of the log can't guess a numbered folder, so the line for that document has to
        // name it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "  -> 完了 (出力先: amedia_2)"),
                  lines.end())
            << out.str();
    }
}

// "作業中_.pdf" writes 作業中_media, the name media.docx would unpack in: both survive, on
// one job or two.
TEST_F(RealRun, AWorkFolderNeverTakesAnOutputFolderOfTheRun)
{
    ASSERT_TRUE(pdf("in/作業中_.pdf"));
    // Large enough to be still unpacking when the PDF, beside it, is done.
    const std::vector<std::string> pictures = {"image1.png", "image2.png", "image3.png",
                                               "image4.png", "image5.png", "image6.png",
                                               "image7.png", "image8.png"};
    // Each picture is 3 * 2^20 bytes, 3 MiB, so the eight make 24 MiB that don't compress.
    ASSERT_TRUE(docx("in/media.docx", pictures, std::size_t{3} << 20));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        ASSERT_EQ(run({"--jobs", jobs, at("in/作業中_.pdf"), at("in/media.docx")}), exit_success)
            << out.str();
        // Two documents and two output folders, nothing more. In the second round the folders of
        // the first are already there and are replaced.
        EXPECT_EQ(
            test::list_names(tmp / "in"),
            (std::vector<std::string>{"media.docx", "mediamedia", "作業中_.pdf", "作業中_media"}));
        EXPECT_EQ(test::list_names(tmp / "in/作業中_media").size(), 1u);
        // The picture names are already in sorted order, so the listing can be compared with them
        // directly.
        EXPECT_EQ(test::list_names(tmp / "in/mediamedia"), pictures);
    }
}

// The other way round: "作業中_.docx" writes 作業中_media, the name media.pdf would build its
// pictures in: both survive, on one job or two, in either order.
TEST_F(RealRun, APdfsWorkFolderNeverTakesAnOutputFolderOfTheRun)
{
    const std::vector<std::string> pictures = {"image1.png", "image2.png", "image3.png"};
    ASSERT_TRUE(docx("in/作業中_.docx", pictures, std::size_t{1} << 20));
    ASSERT_TRUE(pdf("in/media.pdf"));
    // Four rounds over the same folder, so from the second on both output folders exist when the
    // run starts.
    for (const bool pdf_first : {false, true}) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(testing::Message() << jobs << (pdf_first ? " pdf first" : ""));
            std::vector<std::string> documents{at("in/作業中_.docx"), at("in/media.pdf")};
            if (pdf_first)
                std::swap(documents[0], documents[1]);
            std::vector<std::string> arguments{"--jobs", jobs};
            arguments.insert(arguments.end(), documents.begin(), documents.end());
            ASSERT_EQ(run(arguments), exit_success) << out.str();
            EXPECT_EQ(test::list_names(tmp / "in"),
                      (std::vector<std::string>{"media.pdf", "mediamedia", "作業中_.docx",
                                                "作業中_media"}));
            EXPECT_EQ(test::list_names(tmp / "in/作業中_media"), pictures);
            EXPECT_EQ(test::list_names(tmp / "in/mediamedia").size(), 1u);
        }
    }
}

// a.docx's output folder would replace amedia, which holds b.pdf of the same run.
TEST_F(RealRun, ARunDeletesNoDocumentItWasAskedToRead)
{
    // The output folder of in/a.docx is in/amedia, and writing it would replace everything there,
    // including b.pdf.
    ASSERT_TRUE(docx("in/a.docx", {"image1.png"}));
    ASSERT_TRUE(pdf("in/amedia/b.pdf"));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        // a.docx is refused rather than b.pdf lost, so the run fails although b.pdf gives its
        // picture, whichever number of jobs is used.
        EXPECT_EQ(run({"-r", "--jobs", jobs, at("in")}), exit_document_failed);
        EXPECT_TRUE(fs::is_regular_file(tmp / "in/amedia/b.pdf"));
        EXPECT_EQ(test::list_names(tmp / "in/amedia/bmedia").size(), 1u);
        const std::vector<std::string> lines = lines_of(out.str());
        ASSERT_GE(lines.size(), 4u) << out.str();
        // The lines before it are the search line, the count and "(1/2): a.docx", so index 3 is
        // the result of a.docx. The size check above keeps the index in range.
        EXPECT_TRUE(lines[3].starts_with("  -> エラー: この実行の別の文書が")) << lines[3];
    }
}

// --manifest after a run that Ctrl-C ended: the pictures of the documents handled, each line
// naming a file of its output folder; the duplicate left out points at the one kept.
TEST_F(RealRun, TheManifestOfACancelledRunListsThePicturesWritten)
{
    // The first and third pictures have the same 10 bytes and the second has 11, so
    // --skip-duplicates drops exactly image3.png.
    std::vector<std::pair<std::string, std::string>> media{
        {"image1.png", "same bytes"}, {"image2.png", "other bytes"}, {"image3.png", "same bytes"}};
    ASSERT_TRUE(test::docx_with_media(media).write(tmp / "a.docx"));
    ASSERT_TRUE(test::docx_with_media(media).write(tmp / "b.docx"));
    run::EventFlag cancel;
    setting.cancel_requested = &cancel;
    setting.extractors_for = [&cancel](const engine::PdfOptions& pdf) {
        run::Extractors extractors = run::Extractors::real(pdf);
        // The capture copies the real office extractor before the member is overwritten. Calling
        // extractors.office from inside the new function would not reach the real one.
        extractors.office = [&cancel, office = extractors.office](
                                const fs::path& document, const engine::OutputTarget& target,
                                engine::ConversionFormat format, run::MessageQueue& queue,
                                int threads) {
            const engine::ExtractionResult result =
                office(document, target, format, queue, threads);
            // Raised after the real work, so a.docx is complete on disk when the run sees the
            // flag, and b.docx is not started.
            cancel.set();
            return result;
        };
        return extractors;
    };
    const fs::path manifest = tmp / "一覧.jsonl";
    ASSERT_TRUE(test::write_bytes(manifest, "an older manifest, replaced"));
    EXPECT_EQ(run({"--skip-duplicates", "--manifest", platform::to_utf8(manifest), at("a.docx"),
                   at("b.docx")}),
              exit_cancelled);
    EXPECT_NE(out.str().find("  -> 重複のため省いた画像: 1\n  -> 完了\n"), std::string::npos)
        << out.str();
    EXPECT_EQ(test::list_names(tmp / "amedia"),
              (std::vector<std::string>{"image1.png", "image2.png"}));
    // Together with the document check on each row below, this shows that b.docx left neither
    // files nor manifest lines.
    EXPECT_FALSE(fs::exists(tmp / "bmedia"));
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(test::read_bytes(manifest))) {
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object["document"], at("a.docx"));
        EXPECT_EQ(object["output_folder"], at("amedia"));
        const std::string file = object["file"].is_null() ? "-" : object["file"].get<std::string>();
        const std::string stands =
            object["duplicate_of"].is_null() ? "-" : object["duplicate_of"].get<std::string>();
        rows.push_back(object["source"]["part"].get<std::string>() + " " + file + " " + stands +
                       " " + std::to_string(object["size"].get<int>()));
    }
    // Rows read: part, file, duplicate_of, size. The dropped image3.png has no file, points at
    // image1.png and still reports its own 10 bytes.
    EXPECT_EQ(rows, (std::vector<std::string>{"word/media/image1.png image1.png - 10",
                                              "word/media/image2.png image2.png - 11",
                                              "word/media/image3.png - image1.png 10"}));
}

// On several jobs the manifest holds the documents in the run's order, whichever ends first.
TEST_F(RealRun, TheManifestOfSeveralJobsFollowsTheRunsOrder)
{
    // The documents are created out of order to show that the manifest doesn't follow creation.
    std::vector<std::string> expected;
    for (const char* name : {"d.docx", "a.docx", "c.docx", "b.docx"}) {
        ASSERT_TRUE(test::docx_with_media({{"image1.png", std::string("one of ") + name},
                                           {"image2.png", std::string("one of ") + name}})
                        .write(tmp / name));
        // Two entries per document: its second picture repeats the first and is left out as a
        // duplicate, but still has a manifest line.
        for (int i = 0; i < 2; ++i)
            expected.push_back(at(name));
    }
    // All the paths share one folder, so sorting them whole sorts by file name, a.docx to d.docx.
    std::sort(expected.begin(), expected.end());
    const fs::path manifest = tmp / "m.jsonl";
    EXPECT_EQ(run({"--jobs", "4", "--skip-duplicates", "--manifest", platform::to_utf8(manifest),
                   platform::to_utf8(tmp.path())}),
              exit_success);
    std::vector<std::string> documents;
    for (const std::string& line : lines_of(test::read_bytes(manifest)))
        documents.push_back(nlohmann::json::parse(line)["document"].get<std::string>());
    EXPECT_EQ(documents, expected);
}

// The one document succeeds, so only the missing manifest can cause the failing exit code.
TEST_F(RealRun, AManifestThatCannotBeWrittenFailsTheRun)
{
    ASSERT_TRUE(docx("a.docx", {"one.png"}));
    EXPECT_EQ(run({"--manifest", at("無い/m.jsonl"), at("a.docx")}), exit_document_failed);
    EXPECT_NE(err.str().find("pixelsieve-cli: the manifest was not written: "), std::string::npos)
        << err.str();
}

// A path that names nothing is said on standard error, fails the run and is in the summary.
TEST_F(RealRun, APathThatDoesNotExistIsAFailedDocument)
{
    ASSERT_TRUE(docx("a.docx", {"image1.png"}));
    EXPECT_EQ(run({"--summary", at("summary.jsonl"), at("a.docx"), at("無い.docx")}),
              exit_document_failed);
    EXPECT_EQ(err.str(), "pixelsieve-cli: no such file or folder: " + at("無い.docx") + "\n");
    // The missing path comes first in the summary although it was given last.
    EXPECT_EQ(summary_of(tmp / "summary.jsonl"),
              (std::vector<std::string>{"無い.docx failure - 0", "a.docx output_folder amedia 1"}));
    // The count covers only the document that exists; the missing path is not one of the run's
    // targets.
    EXPECT_EQ(lines_of(out.str()).front(), "--- 1個の対象を処理します ---");

    // Nothing else given: still a run of no documents that failed, not a usage error.
    EXPECT_EQ(run({at("無い フォルダ")}), exit_document_failed);
    EXPECT_EQ(err.str(), "pixelsieve-cli: no such file or folder: " + at("無い フォルダ") + "\n");
}

} // namespace
} // namespace pixelsieve::cli
