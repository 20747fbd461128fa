// A custom output folder that disappears between the documents of a run, or gives way to a
// file: each later document is made afresh or fails with its text, the run reaches its closing
// message, and the input folder stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/ProcessingThread.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::run {
namespace {

namespace fs = std::filesystem;

// One row of the table: how the output folder is disturbed, how the log line of each document must
// begin, and which names remain in the output at the end.
struct VanishCase {
    const char* name;
    bool file_in_its_place; // the folder is replaced by a file after the first document
    std::vector<std::string> outcome_lines;
    std::vector<std::string> left_in_output;
};

// gtest finds this through the argument's namespace, so it must stay beside VanishCase; failures
// then show the row's name.
void PrintTo(const VanishCase& c, std::ostream* os)
{
    *os << c.name;
}

class VanishingOutput : public ::testing::TestWithParam<VanishCase> {};

TEST_P(VanishingOutput, LaterDocumentsAreMadeAfreshOrFailAndTheRunEnds)
{
    const VanishCase& c = GetParam();
    test::TempDir temp;
    const fs::path input = temp / "入力";
    const fs::path output = temp / "出力 先";
    fs::create_directories(input);
    ASSERT_TRUE(test::docx_with_media({{"a.png", "a"}}).write(input / "a.docx"));
    test::PdfBuilder pdf;
    pdf.add_page_with({pdf.add_rgb_image(2, 2, 1, 2, 3)});
    ASSERT_TRUE(test::write_bytes(input / "b.pdf", pdf.build()));
    ASSERT_TRUE(test::docx_with_media({{"c.png", "c"}}).write(input / "c.docx"));
    // Taken before the run, so that the comparison at the end shows any change to the input.
    const auto inputs = test::snapshot_tree(input);

    Extractors extractors = Extractors::real();
    int handled = 0;
    // Called on the outcome of a document, which puts the damage between two documents. The third
    // call returns early, so the last result stays for the checks below.
    extractors.on_outcome = [&](const fs::path&, const engine::ExtractionResult&) {
        if (++handled == 3)
            return;
        std::error_code error;
        // Removes a folder or, on the second call, the file put there by the first. The error_code
        // overload keeps a failure from throwing into the run.
        fs::remove_all(output, error);
        if (c.file_in_its_place)
            test::write_bytes(output, "not a folder");
    };
    run::MessageQueue queue;
    const run::EventFlag cancel;
    processing_thread({input / "a.docx", input / "b.pdf", input / "c.docx"}, OutputPlace::custom,
                      output, engine::ConversionFormat::none, queue, cancel, extractors);

    std::vector<std::string> outcomes;
    std::string last;
    // Messages are read in order, so `last` ends as the text of the final state message.
    for (const auto& message : queue.drain()) {
        const auto* log = message.as<run::LogMessage>();
        if (log && log->line.starts_with("  -> "))
            outcomes.push_back(log->line);
        if (const auto* state = message.as<run::StateMessage>())
            last = run::state_text(state->state);
    }
    // Fatal, because the loop indexes outcome_lines by the position of each outcome.
    ASSERT_EQ(outcomes.size(), c.outcome_lines.size());
    // Compares beginnings only: the table leaves out whatever follows, such as the detail after
    // "PDF/AIの解析エラー: ".
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_TRUE(outcomes[i].starts_with(c.outcome_lines[i])) << outcomes[i];
    EXPECT_EQ(last, "finished");
    EXPECT_TRUE(test::snapshot_tree(input) == inputs) << "the input folder changed";
    if (c.file_in_its_place)
        EXPECT_EQ(test::read_bytes(output), "not a folder");
    else
        EXPECT_EQ(test::list_names(output), c.left_in_output);
    EXPECT_EQ(test::list_names(temp.path()), (std::vector<std::string>{"入力", "出力 先"}));
}

// In the first row only "cmedia" is left, as the results of a.docx and b.pdf are deleted by the
// hook. The row names become part of the test names, so they must keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Runs, VanishingOutput,
                         ::testing::Values(VanishCase{"folder_removed",
                                                      false,
                                                      {"  -> 完了", "  -> 完了", "  -> 完了"},
                                                      {"cmedia"}},
                                           VanishCase{"file_in_its_place",
                                                      true,
                                                      {"  -> 完了", "  -> PDF/AIの解析エラー: ",
                                                       "  -> エラー: 作業フォルダを作成できません"},
                                                      {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pixelsieve::run
