#include <atomic>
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
        for (const char* name : {"a.docx", "b.pdf", "bad.pptx", "~$a.docx", "skip.txt"})
            ASSERT_TRUE(test::write_bytes(folder / platform::from_utf8(name), "x"));
        auto fake = [this](const fs::path& document, const fs::path& base, std::string_view format,
                           run::MessageQueue&, int) {
            calls.push_back(engine::file_name_utf8(document) + " -> " + platform::to_utf8(base) +
                            " " + std::string(format));
            if (cancel_on_first_call)
                cancel.set();
            const std::string name = engine::file_name_utf8(document);
            if (name.find("bad") != std::string::npos)
                return ExtractionResult::failure("エラー: bad package");
            if (engine::last_extension(name) == ".pdf")
                return ExtractionResult::no_media();
            return ExtractionResult::output_folder(engine::output_folder_for(base, document));
        };
        setting.extractors = run::Extractors{fake, fake};
        setting.cancel_requested = &cancel;
    }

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
    std::vector<std::string> calls;
    run::EventFlag cancel;
    bool cancel_on_first_call = false;
    std::ostringstream out;
    std::ostringstream err;
};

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

TEST_F(Program, SucceedsWhenEveryDocumentGaveAFolderOrNoMedia)
{
    EXPECT_EQ(run({"-f", "jpeg", "-o", "/出力", at("b.pdf"), at("a.docx"), at("b.pdf")}),
              exit_success);
    EXPECT_EQ(calls, (std::vector<std::string>{"b.pdf -> /出力 JPEG", "a.docx -> /出力 JPEG"}));
    EXPECT_EQ(lines_of(out.str()).front(), "--- 2個の対象を処理します ---");
}

TEST_F(Program, AFolderWithoutDocumentsIsASuccessfulRun)
{
    fs::create_directories(tmp / "空");
    EXPECT_EQ(run({platform::to_utf8(tmp / "空"), at("skip.txt")}), exit_success);
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{"フォルダ内を検索中...", "--- 0個の対象を処理します ---",
                                        "処理対象ファイルが見つかりませんでした。"}));
}

TEST_F(Program, AnUnsupportedNameCountsAsAFailedDocument)
{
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
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        EXPECT_EQ(run(arguments), exit_usage);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("pixelsieve-cli: "), std::string::npos);
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(Program, JsonLinesCarryEveryMessage)
{
    EXPECT_EQ(run({"--json", at("a.docx")}), exit_success);
    std::vector<std::pair<std::string, nlohmann::json>> got;
    for (const std::string& line : lines_of(out.str())) {
        const nlohmann::json object = nlohmann::json::parse(line);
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
    EXPECT_TRUE(got[5].second.is_number_float());
}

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
    EXPECT_NE(bar.find("] 0/2"), std::string::npos) << bar;
    EXPECT_NE(bar.find("] 1/2"), std::string::npos) << bar;
    EXPECT_NE(bar.find("] 2/2"), std::string::npos) << bar;
    // The bar is wiped at the end, and standard output holds log lines only.
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
    EXPECT_EQ(out.str().find('['), std::string::npos);
}

TEST(JsonLine, NumbersStayNumbersAndBadBytesDoNotStopARun)
{
    EXPECT_EQ(json_line(run::RunMessage::progress(40.0)), R"({"type":"progress","data":40.0})");
    EXPECT_EQ(json_line(run::RunMessage::log("(1/1): \xff\xfe.docx")),
              "{\"type\":\"log\",\"data\":\"(1/1): \xef\xbf\xbd\xef\xbf\xbd.docx\"}");
    EXPECT_EQ(json_line(run::RunMessage::log("a \"b\"\n")), R"({"type":"log","data":"a \"b\"\n"})");
}

TEST(ProgressBar, FillsByTheDocumentsDone)
{
    EXPECT_EQ(progress_bar(0, 4, 8), "[        ] 0/4");
    EXPECT_EQ(progress_bar(1, 4, 8), "[##      ] 1/4");
    EXPECT_EQ(progress_bar(4, 4, 8), "[########] 4/4");
}

} // namespace
} // namespace pixelsieve::cli
