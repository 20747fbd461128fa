/*
 * Fixes the exact messages that processing_thread posts for a run, and which extractor it calls
 * with what. Most of it is a table: a WorkerCase gives the files, settings and the behaviour of
 * fake extractors, and one parameterised test runs it and compares the recorded calls and the
 * drained queue with the expected lists. Small builders such as start(), count() and opened() let
 * those lists read like a transcript of the run. The tests after the table look at single rules:
 * the settings texts, the thread budget, the outcome hook, numbered and protected output folders,
 * and line breaks in reasons. Extractors are faked throughout, so no document needs to exist on
 * disk.
 */
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FileNames.h"
#include "platform/Parallelism.h"
#include "platform/Utf8Path.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/OutputPlace.h"
#include "run/ProcessingThread.h"

namespace pixelsieve::run {
namespace {

using engine::ExtractionResult;
using run::RunMessage;
using run::RunState;

RunMessage start()
{
    return RunMessage::state(RunState::start);
}
RunMessage finished()
{
    return RunMessage::state(RunState::finished);
}
RunMessage cancelled()
{
    return RunMessage::state(RunState::cancelled);
}
RunMessage log(const std::string& line)
{
    return RunMessage::log(line);
}
// Casts before dividing, since 1 / 3 in integers would be 0. progress(1, 3) gives 33.33… and
// progress(3, 3) exactly 100.
RunMessage progress(int i, int n)
{
    return RunMessage::progress(double(i) / double(n) * 100.0);
}
// `folder` as "<base>/<stem>media": the run joins the media folder to its base with the
// platform's separator ("\\" on Windows), the base stays as the document's path gave it.
RunMessage opened(const std::string& folder)
{
    // "/d/1media" splits at its last slash into "/d" and "1media", which are joined again as
    // paths; "relmedia" has no slash and is used as it is. The base must not be the root, as "/x"
    // would split into an empty base and "x" and lose its slash.
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return RunMessage::enable_open_folder(folder);
    return RunMessage::enable_open_folder(
        platform::to_utf8(platform::from_utf8(folder.substr(0, slash)) /
                          platform::from_utf8(folder.substr(slash + 1))));
}
RunMessage count(int n)
{
    return log("--- " + std::to_string(n) + "個の対象を処理します ---");
}
// The line break at the end belongs to the message and takes part in the comparison.
RunMessage done()
{
    return log("--- すべての処理が完了しました ---\n");
}

// What a fake extractor does for one file name.
struct Behaviour {
    // Folder is the default, so a file without an entry in the behaviour map, or with an entry
    // that sets only another field, succeeds with an output folder.
    enum Kind { Folder, NoMedia, Fail, ThrowStd, ThrowOther } kind = Folder;
    std::string text = {};           // failure text or exception message
    std::string conversion_log = {}; // a line the extractor posts itself
    // Raised from inside the extractor, before it gives its outcome. This tests that a document
    // already begun is still reported and that the run stops after it.
    bool cancel = false;             // the user presses cancel while this document runs
};

// One call of an extractor, with its arguments turned to text so that a mismatch prints in
// readable form. The defaulted comparison covers all four fields.
struct Call {
    std::string extractor; // "office" or "pdf"
    std::string document;
    // The parent of the folder the extractor was told to write, not the folder itself; the
    // folder's own name is checked through the opened() messages.
    std::string output_base;
    std::string format;
    friend bool operator==(const Call&, const Call&) = default;
};

// GoogleTest finds PrintTo by the argument's type, so it has to stay in the same namespace as
// Call. Without it a failed comparison would show the raw bytes of the struct.
void PrintTo(const Call& c, std::ostream* os)
{
    *os << c.extractor << "(" << c.document << ", " << c.output_base << ", " << c.format << ")";
}

// Every field has an initialiser, so a row names just the fields it needs. Designated initialisers
// must follow the order of declaration, so moving a field here breaks rows that name it together
// with its neighbours.
struct WorkerCase {
    const char* name = "";
    std::vector<std::string> files = {};
    std::string output_option = "alongside";
    std::string custom_path = {};
    // The key is the file name without its folder, so two documents of the same name in one case
    // would behave alike.
    std::map<std::string, Behaviour> behaviour = {}; // by file name; Folder when absent
    bool cancel_before_run = false;
    std::vector<Call> calls = {};
    std::vector<RunMessage> messages = {};
};

void PrintTo(const WorkerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Text for failure messages only; the comparison itself uses the messages. Percentages are printed
// with six decimals, so two that differ by less than that look the same here even though the test
// tells them apart.
std::string describe(const RunMessage& m)
{
    const std::string data = m.visit(
        [](const run::StateMessage& s) {
            return "\"" + std::string(run::state_text(s.state)) + "\"";
        },
        [](const run::LogMessage& l) { return "\"" + l.line + "\""; },
        [](const run::EnableOpenFolderMessage& f) { return "\"" + f.path_utf8 + "\""; },
        [](const run::ProgressMessage& p) { return std::to_string(p.percent); },
        [](const run::DocumentProgressMessage& p) { return std::to_string(p.percent); });
    return "(" + std::string(run::kind_text(m)) + ", " + data + ")";
}

std::vector<std::filesystem::path> paths(const std::vector<std::string>& texts)
{
    std::vector<std::filesystem::path> all;
    for (const std::string& text : texts)
        all.push_back(platform::from_utf8(text));
    return all;
}

class Worker : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(Worker, PostsTheRunMessagesInOrder)
{
    const WorkerCase& c = GetParam();
    run::MessageQueue queue;
    run::EventFlag cancel;
    if (c.cancel_before_run)
        cancel.set();
    std::vector<Call> calls;
    // Builds one extractor per label. `which` is copied into the inner function because it is a
    // parameter that is gone once the outer function returns; the rest is held by reference and
    // lives until the test ends.
    auto fake = [&](const char* which) {
        return [&, which](const std::filesystem::path& document, const engine::OutputTarget& target,
                          engine::ConversionFormat format, run::MessageQueue& q,
                          int) -> ExtractionResult {
            // Recorded before any outcome is chosen, so a call that goes on to throw is still in
            // the list.
            calls.push_back({which, platform::to_utf8(document),
                             platform::to_utf8(target.folder.parent_path()),
                             std::string(engine::conversion_format_text(format))});
            // The default Behaviour is taken when the file name has no entry. A copy is made, so
            // the case itself is not touched.
            const auto it = c.behaviour.find(engine::file_name_utf8(document));
            const Behaviour b = it == c.behaviour.end() ? Behaviour{} : it->second;
            if (b.cancel)
                cancel.set();
            // Posted to the queue directly, during the call. The table expects it between the
            // document's heading and its outcome line.
            if (!b.conversion_log.empty())
                q.put(RunMessage::log(b.conversion_log));
            switch (b.kind) {
            case Behaviour::Folder:
                return ExtractionResult::output_folder(target.folder);
            case Behaviour::NoMedia:
                return ExtractionResult::no_media();
            case Behaviour::Fail:
                return ExtractionResult::failure(b.text);
            case Behaviour::ThrowStd:
                throw std::runtime_error(b.text);
            case Behaviour::ThrowOther:
                throw 42;
            }
            // Reached only if `kind` held a value outside the enumerators, since each case above
            // returns or throws. It gives the function a return on every path.
            return ExtractionResult::no_media();
        };
    };
    // No thread budget is passed, so the default applies; the fakes ignore the number they are
    // given.
    processing_thread(paths(c.files), output_place_for_setting(c.output_option),
                      platform::from_utf8(c.custom_path), engine::ConversionFormat::png, queue,
                      cancel, Extractors{fake("office"), fake("pdf")});

    EXPECT_EQ(calls, c.calls);
    const std::vector<RunMessage> got = queue.drain();
    // Runs to the length of the longer list. At the first index beyond the shorter one an
    // assertion stops the test and names the missing or extra message, which also keeps the
    // comparison below from reading past the end.
    for (std::size_t i = 0; i < std::max(got.size(), c.messages.size()); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        ASSERT_LT(i, got.size()) << "missing " << describe(c.messages[i]);
        ASSERT_LT(i, c.messages.size()) << "extra " << describe(got[i]);
        EXPECT_EQ(got[i], c.messages[i]) << describe(got[i]) << " vs " << describe(c.messages[i]);
    }
}

// Holds Japanese characters and a space, so the expected paths show that both come through the run
// unchanged.
const std::string docs = "/文書/my docs";

// The rows rest on a fixed pattern per document: heading, the extractor's own lines, outcome, a
// folder to open if there is one, then progress. An unsupported file calls no extractor but still
// moves the progress. After a cancel the document at work completes its pattern: when 2.docx of
// five raises the flag, its outcome and progress(2, 5), 40 percent, still follow, then cancelled()
// with no done(). A cancel during the last document ends as cancelled too, although all of them
// were handled.
INSTANTIATE_TEST_SUITE_P(
    Runs, Worker,
    ::testing::Values(
        WorkerCase{.name = "NoDocuments",
                   .files = {},
                   .messages = {start(), count(0), log("処理対象ファイルが見つかりませんでした。"),
                                finished()}},
        // With nothing to do the cancel flag is not consulted.
        WorkerCase{.name = "NoDocumentsIgnoresCancel",
                   .files = {},
                   .cancel_before_run = true,
                   .messages = {start(), count(0), log("処理対象ファイルが見つかりませんでした。"),
                                finished()}},
        WorkerCase{.name = "ThreeDocumentsWithImages",
                   .files = {docs + "/報告書.docx", docs + "/b.pdf", "/other/c d.xlsx"},
                   .calls = {{"office", docs + "/報告書.docx", docs, "PNG"},
                             {"pdf", docs + "/b.pdf", docs, "PNG"},
                             {"office", "/other/c d.xlsx", "/other", "PNG"}},
                   .messages = {start(), count(3), log("(1/3): 報告書.docx"), log("  -> 完了"),
                                opened(docs + "/報告書media"), progress(1, 3), log("(2/3): b.pdf"),
                                log("  -> 完了"), opened(docs + "/bmedia"), progress(2, 3),
                                log("(3/3): c d.xlsx"), log("  -> 完了"), opened("/other/c dmedia"),
                                progress(3, 3), done(), finished()}},
        WorkerCase{.name = "NamesWithoutAnExtensionAreUnsupported",
                   .files = {"/d/.docx", "/d/..pdf", "/d/README", "/d/notes.txt"},
                   .calls = {},
                   .messages = {start(), count(4), log("(1/4): .docx"),
                                log("  -> サポートされていないファイル形式です。"), progress(1, 4),
                                log("(2/4): ..pdf"),
                                log("  -> サポートされていないファイル形式です。"), progress(2, 4),
                                log("(3/4): README"),
                                log("  -> サポートされていないファイル形式です。"), progress(3, 4),
                                log("(4/4): notes.txt"),
                                log("  -> サポートされていないファイル形式です。"), progress(4, 4),
                                done(), finished()}},
        WorkerCase{.name = "UpperCaseExtensionsAndIllustrator",
                   .files = {"/d/REPORT.DOCX", "/d/scan.PDF", "/d/logo.ai", "/d/Sheet.XlSx",
                             "/d/ART.AI", "/d/deck.pptx"},
                   .behaviour = {{"REPORT.DOCX", {.kind = Behaviour::NoMedia}},
                                 {"scan.PDF", {.kind = Behaviour::NoMedia}},
                                 {"logo.ai", {.kind = Behaviour::NoMedia}},
                                 {"Sheet.XlSx", {.kind = Behaviour::NoMedia}},
                                 {"ART.AI", {.kind = Behaviour::NoMedia}},
                                 {"deck.pptx", {.kind = Behaviour::NoMedia}}},
                   .calls = {{"office", "/d/REPORT.DOCX", "/d", "PNG"},
                             {"pdf", "/d/scan.PDF", "/d", "PNG"},
                             {"pdf", "/d/logo.ai", "/d", "PNG"},
                             {"office", "/d/Sheet.XlSx", "/d", "PNG"},
                             {"pdf", "/d/ART.AI", "/d", "PNG"},
                             {"office", "/d/deck.pptx", "/d", "PNG"}},
                   .messages = {start(),
                                count(6),
                                log("(1/6): REPORT.DOCX"),
                                log("  -> スキップ: 画像なし"),
                                progress(1, 6),
                                log("(2/6): scan.PDF"),
                                log("  -> スキップ: 画像なし"),
                                progress(2, 6),
                                log("(3/6): logo.ai"),
                                log("  -> スキップ: 画像なし"),
                                progress(3, 6),
                                log("(4/6): Sheet.XlSx"),
                                log("  -> スキップ: 画像なし"),
                                progress(4, 6),
                                log("(5/6): ART.AI"),
                                log("  -> スキップ: 画像なし"),
                                progress(5, 6),
                                log("(6/6): deck.pptx"),
                                log("  -> スキップ: 画像なし"),
                                progress(6, 6),
                                done(),
                                finished()}},
        // Outcomes are told apart by their kind: a failure worded like success stays a failure.
        WorkerCase{.name = "FailuresAndConversionLinesBetweenHeadingAndOutcome",
                   .files = {"/d/broken.docx", "/d/odd.pdf", "/d/pics.pptx"},
                   .behaviour = {{"broken.docx",
                                  {.kind = Behaviour::Fail,
                                   .text = "Office形式ではないか、ファイルが破損しています。"}},
                                 {"odd.pdf", {.kind = Behaviour::Fail, .text = "完了"}},
                                 {"pics.pptx",
                                  {.kind = Behaviour::Folder,
                                   .conversion_log = "  -> 画像変換失敗: a.emf (no loader)"}}},
                   .calls = {{"office", "/d/broken.docx", "/d", "PNG"},
                             {"pdf", "/d/odd.pdf", "/d", "PNG"},
                             {"office", "/d/pics.pptx", "/d", "PNG"}},
                   .messages = {start(), count(3), log("(1/3): broken.docx"),
                                log("  -> Office形式ではないか、ファイルが破損しています。"),
                                progress(1, 3), log("(2/3): odd.pdf"), log("  -> 完了"),
                                progress(2, 3), log("(3/3): pics.pptx"),
                                log("  -> 画像変換失敗: a.emf (no loader)"), log("  -> 完了"),
                                opened("/d/picsmedia"), progress(3, 3), done(), finished()}},
        // Any option other than "alongside" writes into the custom folder.
        WorkerCase{.name = "CustomOutputFolder",
                   .files = {"/a/x.docx", "/b/x.pdf"},
                   .output_option = "custom",
                   .custom_path = "/出力 先",
                   .calls = {{"office", "/a/x.docx", "/出力 先", "PNG"},
                             {"pdf", "/b/x.pdf", "/出力 先", "PNG"}},
                   // The later document takes a folder of its own.
                   .messages = {start(), count(2), log("(1/2): x.docx"), log("  -> 完了"),
                                opened("/出力 先/xmedia"), progress(1, 2), log("(2/2): x.pdf"),
                                log("  -> 完了 (出力先: xmedia_2)"), opened("/出力 先/xmedia_2"),
                                progress(2, 2), done(), finished()}},
        WorkerCase{.name = "UnknownOutputOptionMeansCustom",
                   .files = {"/a/x.docx"},
                   .output_option = "elsewhere",
                   .custom_path = "/out",
                   .calls = {{"office", "/a/x.docx", "/out", "PNG"}},
                   .messages = {start(), count(1), log("(1/1): x.docx"), log("  -> 完了"),
                                opened("/out/xmedia"), progress(1, 1), done(), finished()}},
        // A relative document has an empty folder part, which is the working directory.
        WorkerCase{.name = "RelativeDocument",
                   .files = {"rel.pdf"},
                   .calls = {{"pdf", "rel.pdf", "", "PNG"}},
                   .messages = {start(), count(1), log("(1/1): rel.pdf"), log("  -> 完了"),
                                opened("relmedia"), progress(1, 1), done(), finished()}},
        WorkerCase{.name = "CancelBeforeTheFirstDocument",
                   .files = {"/d/a.docx", "/d/b.docx"},
                   .cancel_before_run = true,
                   .calls = {},
                   .messages = {start(), count(2), cancelled()}},
        WorkerCase{
            .name = "CancelWhileDocumentTwoOfFive",
            .files = {"/d/1.docx", "/d/2.docx", "/d/3.docx", "/d/4.docx", "/d/5.docx"},
            .behaviour = {{"2.docx", {.kind = Behaviour::NoMedia, .cancel = true}}},
            .calls = {{"office", "/d/1.docx", "/d", "PNG"}, {"office", "/d/2.docx", "/d", "PNG"}},
            .messages = {start(), count(5), log("(1/5): 1.docx"), log("  -> 完了"),
                         opened("/d/1media"), progress(1, 5), log("(2/5): 2.docx"),
                         log("  -> スキップ: 画像なし"), progress(2, 5), cancelled()}},
        WorkerCase{.name = "CancelWhileTheLastDocument",
                   .files = {"/d/1.pdf", "/d/2.pdf", "/d/3.pdf"},
                   .behaviour = {{"3.pdf", {.cancel = true}}},
                   .calls = {{"pdf", "/d/1.pdf", "/d", "PNG"},
                             {"pdf", "/d/2.pdf", "/d", "PNG"},
                             {"pdf", "/d/3.pdf", "/d", "PNG"}},
                   .messages = {start(), count(3), log("(1/3): 1.pdf"), log("  -> 完了"),
                                opened("/d/1media"), progress(1, 3), log("(2/3): 2.pdf"),
                                log("  -> 完了"), opened("/d/2media"), progress(2, 3),
                                log("(3/3): 3.pdf"), log("  -> 完了"), opened("/d/3media"),
                                progress(3, 3), cancelled()}},
        WorkerCase{.name = "ExtractorThatThrows",
                   .files = {"/d/a.docx", "/d/b.pdf", "/d/c.pptx"},
                   .behaviour = {{"a.docx", {.kind = Behaviour::ThrowStd, .text = "disk on fire"}},
                                 {"b.pdf", {.kind = Behaviour::ThrowOther}}},
                   .calls = {{"office", "/d/a.docx", "/d", "PNG"},
                             {"pdf", "/d/b.pdf", "/d", "PNG"},
                             {"office", "/d/c.pptx", "/d", "PNG"}},
                   .messages = {start(), count(3), log("(1/3): a.docx"),
                                log("  -> エラー: disk on fire"), progress(1, 3),
                                log("(2/3): b.pdf"), log("  -> エラー: 不明な例外が発生しました。"),
                                progress(2, 3), log("(3/3): c.pptx"), log("  -> 完了"),
                                opened("/d/cmedia"), progress(3, 3), done(), finished()}}),
    [](const ::testing::TestParamInfo<WorkerCase>& info) { return info.param.name; });

// Only "alongside" keeps the output beside the documents; any other text (another spelling
// included) the settings file holds writes into the custom folder.
TEST(OutputPlaceText, ParsesTheSettingsTexts)
{
    // `parsed` is the strict reading, empty for an unknown text, and `for_setting` is the reading
    // with a fallback. "Alongside" with a capital shows the difference: nothing when parsed,
    // custom as a setting.
    const struct {
        const char* text;
        std::optional<OutputPlace> parsed;
        OutputPlace for_setting;
    } cases[] = {
        {"alongside", OutputPlace::alongside, OutputPlace::alongside},
        {"custom", OutputPlace::custom, OutputPlace::custom},
        {"Alongside", std::nullopt, OutputPlace::custom},
        {"elsewhere", std::nullopt, OutputPlace::custom},
        {"", std::nullopt, OutputPlace::custom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_output_place(c.text), c.parsed);
        EXPECT_EQ(output_place_for_setting(c.text), c.for_setting);
    }
    // Takes each place to its text and back, so that a setting which was written can be read again
    // as the same place.
    for (const OutputPlace place : {OutputPlace::alongside, OutputPlace::custom})
        EXPECT_EQ(parse_output_place(output_place_text(place)), place);
}

TEST(Worker, ProgressIsTheFractionInFloatingPoint)
{
    run::MessageQueue queue;
    run::EventFlag cancel;
    // Serves for both kinds of document and finds no media, which leaves the progress messages as
    // the ones of interest.
    auto none = [](const std::filesystem::path&, const engine::OutputTarget&,
                   engine::ConversionFormat, run::MessageQueue&,
                   int) { return ExtractionResult::no_media(); };
    processing_thread(paths({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}), OutputPlace::alongside, {},
                      engine::ConversionFormat::none, queue, cancel, Extractors{none, none});
    std::vector<double> values;
    for (const RunMessage& m : queue.drain())
        if (const auto* progress = m.as<run::ProgressMessage>())
            values.push_back(progress->percent);
    ASSERT_EQ(values.size(), 3u);
    // The literals are cut off after twelve decimals, so they differ from the computed thirds by
    // less than 1e-12 and need a tolerance. The last value is 3 / 3 * 100, which is exact.
    EXPECT_NEAR(values[0], 33.333333333333, 1e-9);
    EXPECT_NEAR(values[1], 66.666666666666, 1e-9);
    EXPECT_EQ(values[2], 100.0);
}

TEST(Worker, ObserverHearsEveryHandledDocumentAndItsFailuresAreDropped)
{
    run::MessageQueue queue;
    run::EventFlag cancel;
    // Keeps the kind of each outcome and not its text, since the wording is covered by the table.
    std::vector<std::pair<std::string, ExtractionResult::Kind>> heard;
    // The three functions are given by position: Office documents, PDF documents, then the outcome
    // hook. The Office one returns normally and the PDF one throws, so the hook is tried after
    // both ways for an extractor to end.
    Extractors extractors{
        [](const std::filesystem::path&, const engine::OutputTarget&, engine::ConversionFormat,
           run::MessageQueue&, int) { return ExtractionResult::no_media(); },
        [](const std::filesystem::path&, const engine::OutputTarget&, engine::ConversionFormat,
           run::MessageQueue&, int) -> ExtractionResult { throw std::bad_alloc(); },
        [&](const std::filesystem::path& file, const ExtractionResult& result) {
            // Noted before the throw, so the list shows that the hook is called again for the next
            // document even though it failed for the one before.
            heard.emplace_back(platform::to_utf8(file), result.kind());
            throw std::runtime_error("observer trouble");
        }};
    processing_thread(paths({"/d/a.docx", "/d/b.pdf", "/d/c.txt"}), OutputPlace::alongside, {},
                      engine::ConversionFormat::none, queue, cancel, extractors);
    // A thrown bad_alloc and the unsupported c.txt both reach the hook as a Failure, and c.txt
    // does so although no extractor ran for it.
    const std::vector<std::pair<std::string, ExtractionResult::Kind>> expected{
        {"/d/a.docx", ExtractionResult::Kind::NoMedia},
        {"/d/b.pdf", ExtractionResult::Kind::Failure},
        {"/d/c.txt", ExtractionResult::Kind::Failure}};
    EXPECT_EQ(heard, expected);
    const std::vector<RunMessage> messages = queue.drain();
    ASSERT_FALSE(messages.empty());
    // The hook threw three times, once per document, and the run must still close as finished.
    EXPECT_EQ(messages.back(), finished());
}

// Every document of a run gets the one budget the run was given, or the machine's.
TEST(Worker, HandsEveryDocumentTheRunsThreadBudget)
{
    // 0 stands for "not given" and falls back to the machine's budget, while 1 and 3 are handed on
    // as they are.
    for (const int given : {0, 1, 3}) {
        run::MessageQueue queue;
        run::EventFlag cancel;
        std::vector<int> budgets;
        auto record = [&](const std::filesystem::path&, const engine::OutputTarget&,
                          engine::ConversionFormat, run::MessageQueue&, int threads) {
            budgets.push_back(threads);
            return ExtractionResult::no_media();
        };
        processing_thread(paths({"/d/a.docx", "/d/b.pdf", "/d/c.ai"}), OutputPlace::alongside, {},
                          engine::ConversionFormat::none, queue, cancel, Extractors{record, record},
                          given);
        const int expected = given > 0 ? given : platform::thread_budget();
        // The parentheses matter: this is three copies of `expected`, one per document, where
        // braces would make a list of the two numbers 3 and `expected`.
        EXPECT_EQ(budgets, std::vector<int>(3, expected)) << "given " << given;
    }
}

// A fake extractor that notes the folder each document is given and gives it back.
struct TargetRecorder {
    std::vector<std::string> folders;            // "<file name> -> <output folder>"
    std::map<std::string, std::string> failures; // by file name: the failure it gives
    // The function keeps a pointer to this recorder, so the recorder has to outlive the run. It
    // serves both kinds of document, and no outcome hook is set.
    Extractors extractors()
    {
        auto fake = [this](const std::filesystem::path& document,
                           const engine::OutputTarget& target, engine::ConversionFormat,
                           run::MessageQueue&, int) {
            const std::string name = engine::file_name_utf8(document);
            // Uses the full folder, not its parent, because the numbering of the folder names is
            // what these tests look at.
            folders.push_back(name + " -> " + platform::to_utf8(target.folder));
            if (const auto it = failures.find(name); it != failures.end())
                return ExtractionResult::failure(it->second);
            return ExtractionResult::output_folder(target.folder);
        };
        return {fake, fake};
    }
};

// Joins with the path operator, as the platform does, so the expected text has the right separator
// on Windows as well. Writing "/out/amedia" by hand would fail there.
std::string joined(const std::string& base, const std::string& name)
{
    return platform::to_utf8(platform::from_utf8(base) / platform::from_utf8(name));
}

// Empties the queue, so it can be called once per run; a second call would return nothing.
// Messages of other kinds, such as progress and folders to open, are dropped along the way.
std::vector<std::string> log_lines(MessageQueue& queue)
{
    std::vector<std::string> lines;
    for (const RunMessage& m : queue.drain())
        if (const auto* log = m.as<run::LogMessage>())
            lines.push_back(log->line);
    return lines;
}

// Documents that would write one folder get folders of their own, by the run's order: a later
// one never replaces what an earlier one of the run wrote, and its line names its folder.
TEST(Worker, DocumentsThatWouldMeetInOneFolderGetNumberedFolders)
{
    MessageQueue queue;
    const EventFlag cancel;
    TargetRecorder recorder;
    processing_thread(paths({"/c1/見積書.xlsx", "/c2/見積書.xlsx", "/d/a.docx", "/d/a.pptx",
                             "/d/a.pdf", "/d/b.docx"}),
                      OutputPlace::custom, "/out", engine::ConversionFormat::none, queue, cancel,
                      recorder.extractors());
    // Numbers start at 2 and count for each name separately: the second 見積書 gets _2, and a.docx,
    // a.pptx and a.pdf get amedia, amedia_2 and amedia_3. The source folder plays no part, as c1
    // and c2 show, because all output goes to /out.
    EXPECT_EQ(recorder.folders,
              (std::vector<std::string>{"見積書.xlsx -> " + joined("/out", "見積書media"),
                                        "見積書.xlsx -> " + joined("/out", "見積書media_2"),
                                        "a.docx -> " + joined("/out", "amedia"),
                                        "a.pptx -> " + joined("/out", "amedia_2"),
                                        "a.pdf -> " + joined("/out", "amedia_3"),
                                        "b.docx -> " + joined("/out", "bmedia")}));
    // Only a document whose folder had to be numbered names it in its outcome line; the first one
    // for a name ends with the plain line.
    EXPECT_EQ(log_lines(queue),
              (std::vector<std::string>{
                  "--- 6個の対象を処理します ---", "(1/6): 見積書.xlsx", "  -> 完了",
                  "(2/6): 見積書.xlsx", "  -> 完了 (出力先: 見積書media_2)", "(3/6): a.docx",
                  "  -> 完了", "(4/6): a.pptx", "  -> 完了 (出力先: amedia_2)", "(5/6): a.pdf",
                  "  -> 完了 (出力先: amedia_3)", "(6/6): b.docx", "  -> 完了",
                  "--- すべての処理が完了しました ---\n"}));
}

// A run never replaces a folder that holds one of its own documents; that document's writer
// fails instead, with its kind's prefix, and the extractor is not called. On Windows the
// documents are given with "/" and their folders joined with a backslash: still one folder.
TEST(Worker, AFolderHoldingADocumentOfTheRunIsNotReplaced)
{
    MessageQueue queue;
    const EventFlag cancel;
    TargetRecorder recorder;
    // a.docx would write /d/amedia, where b.pdf lies, and c.pdf would write /d/cmedia, where
    // e.docx lies. The two inner documents have output folders of their own that hold nothing from
    // the run, so they go ahead.
    processing_thread(paths({"/d/a.docx", "/d/amedia/b.pdf", "/d/c.pdf", "/d/cmedia/e.docx"}),
                      OutputPlace::alongside, {}, engine::ConversionFormat::none, queue, cancel,
                      recorder.extractors());
    // a.docx and c.pdf are absent from the list because the run turned them down before calling an
    // extractor.
    EXPECT_EQ(recorder.folders,
              (std::vector<std::string>{"b.pdf -> " + joined("/d/amedia", "bmedia"),
                                        "e.docx -> " + joined("/d/cmedia", "emedia")}));
    const std::vector<std::string> lines = log_lines(queue);
    // One opening line, a heading and an outcome for each of four documents, and one closing line
    // make ten. The outcome of document i, counted from 0, is at 2 * i + 2, so a.docx is at 2 and
    // c.pdf at 6.
    ASSERT_EQ(lines.size(), 10u);
    // The folder is shown as the platform joins it, the document as it was given to the run, which
    // is why joined() is used for one and plain text for the other.
    EXPECT_EQ(lines[2], "  -> エラー: この実行の別の文書が古い出力フォルダの中にあるため置き換え"
                        "られません: " +
                            joined("/d", "amedia") + " (/d/amedia/b.pdf)");
    EXPECT_EQ(lines[6], "  -> PDF/AIの解析エラー: another document of this run lies inside the "
                        "old output folder, which is kept: " +
                            joined("/d", "cmedia") + " (/d/cmedia/e.docx)");
}

// The run's output folders are no work folder's to take: "作業中_.pdf" writes 作業中_media,
// where media.docx would unpack.
TEST(Worker, TellsTheExtractorsWhichFoldersTheRunWrites)
{
    MessageQueue queue;
    const EventFlag cancel;
    std::vector<bool> reserved;
    auto fake = [&](const std::filesystem::path&, const engine::OutputTarget& target,
                    engine::ConversionFormat, run::MessageQueue&, int) {
        // The base is taken from the target and not written out, so the paths asked about are
        // joined to the same parent the run uses.
        const auto base = target.folder.parent_path();
        reserved.push_back(target.reserved(base / platform::from_utf8("作業中_media")));
        reserved.push_back(target.reserved(base / platform::from_utf8("作業中_media_2")));
        return ExtractionResult::no_media();
    };
    processing_thread(paths({"/d/作業中_.pdf", "/d/media.docx"}), OutputPlace::alongside, {},
                      engine::ConversionFormat::none, queue, cancel, Extractors{fake, fake});
    // Two answers for each of two documents: 作業中_media is taken by the run and 作業中_media_2 is
    // free. Both documents must hear the same, the writer of the folder included.
    EXPECT_EQ(reserved, (std::vector<bool>{true, false, true, false}));
}

// A reason with line breaks (a library's message passed on) stays one log line.
TEST(Worker, LineBreaksInAReasonBecomeSpaces)
{
    MessageQueue queue;
    const EventFlag cancel;
    std::vector<std::string> failures;
    // Three ways for a line break to get in: a line the extractor logs itself, the text of a
    // failure it returns, and the message of an exception it throws.
    Extractors extractors{[](const std::filesystem::path&, const engine::OutputTarget&,
                             engine::ConversionFormat, run::MessageQueue& q, int) {
                              q.log("  -> 画像変換失敗: a.emf (first\nsecond)");
                              // Holds all three kinds of break. "\r\n" must become one space and
                              // not two, so "two\r\nthree" is expected as "two three".
                              return ExtractionResult::failure("エラー: one\ntwo\r\nthree\rfour");
                          },
                          [](const std::filesystem::path&, const engine::OutputTarget&,
                             engine::ConversionFormat, run::MessageQueue&,
                             int) -> ExtractionResult { throw std::runtime_error("a\r\nb"); },
                          [&](const std::filesystem::path&, const ExtractionResult& result) {
                              // Collects the text as the hook receives it, to compare with what
                              // the log shows.
                              failures.push_back(result.failure_text());
                          }};
    processing_thread(paths({"/d/a.docx", "/d/b.pdf"}), OutputPlace::alongside, {},
                      engine::ConversionFormat::none, queue, cancel, extractors);
    EXPECT_EQ(log_lines(queue),
              (std::vector<std::string>{
                  "--- 2個の対象を処理します ---", "(1/2): a.docx",
                  "  -> 画像変換失敗: a.emf (first second)", "  -> エラー: one two three four",
                  "(2/2): b.pdf", "  -> エラー: a b", "--- すべての処理が完了しました ---\n"}));
    // The hook gets the joined text too, not the raw reason, and for the exception it includes the
    // prefix that the run puts in front.
    EXPECT_EQ(failures, (std::vector<std::string>{"エラー: one two three four", "エラー: a b"}));
}

} // namespace
} // namespace pixelsieve::run
