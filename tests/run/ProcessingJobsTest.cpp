/*
 * Checks processing_jobs, which runs several documents at once, largely by comparing it with what
 * a run of one document at a time posts. A Recorder supplies fake extractors that note, under a
 * mutex, when a document began and ended and how many threads it held, while its outcome hook
 * fills a separate list. The tests let a run come to its end, then drain the MessageQueue and read
 * the recorder. They cover equal messages, waits between documents whose folders meet, folder
 * names, thread shares and cancelling. The last test runs the real extractors on PDFs it builds,
 * to check the progress percentages.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FileNames.h"
#include "platform/Utf8Path.h"
#include "run/ProcessingJobs.h"
#include "run/ProcessingThread.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"

namespace pixelsieve::run {
namespace {

namespace fs = std::filesystem;
using engine::ExtractionResult;

// A fake extractor that keeps what it saw: which documents ran when, with how many threads.
// By name: "bad" fails, "throw" throws a std::exception, "odd" throws something else, "log"
// posts a conversion line, ".pdf" has no media, anything else gives its folder. Each sleeps a
// little, more for the earlier documents, so that later ones finish first.
class Recorder {
  public:
    // `company`: the documents whose name begins with "w" wait (up to 2 s) for a second
    // document to run beside them, so that a run of jobs shows that it runs them at once.
    explicit Recorder(bool company = true) : company_(company) {}

    // The returned functions hold `this` and the `cancel` pointer, so the recorder and the flag
    // must outlive the run. With `cancel` given, the document named `cancel_at` raises the flag as
    // it begins and then still goes on to its normal outcome.
    Extractors extractors(EventFlag* cancel = nullptr, std::string cancel_at = {})
    {
        auto fake = [this, cancel, cancel_at](const fs::path& document,
                                              const engine::OutputTarget& target,
                                              engine::ConversionFormat, MessageQueue& queue,
                                              int threads) -> ExtractionResult {
            const std::string name = engine::file_name_utf8(document);
            // begin() returns the length of the event list after its own entry, which sets the
            // sleep below: a value of 1 gives 200 µs, 2 gives 400 µs and 3 gives none.
            const int in_flight = begin(name, threads);
            if (cancel && name == cancel_at)
                cancel->set();
            // The first documents wait for a second to come, if one can.
            if (company_ && name.starts_with("w"))
                for (int i = 0; i < 2000 && concurrent_.load() < 2; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (in_flight % 3)));
            if (name.find("log") != std::string::npos)
                queue.put(RunMessage::log("  -> 変換失敗: " + name));
            // The end is noted before the branches that return or throw. A throw would skip
            // anything after it, the counts would stay raised, and the later peaks would come out
            // too high.
            end(name, threads);
            // The first match in the file name wins: "odd.pdf" throws and never reaches the .pdf
            // branch, while "log2.pdf" has posted its line above and still ends without media.
            if (name.find("bad") != std::string::npos)
                return ExtractionResult::failure("エラー: bad " + name);
            if (name.find("throw") != std::string::npos)
                throw std::runtime_error("thrown by " + name);
            if (name.find("odd") != std::string::npos)
                throw 7;
            if (engine::last_extension(name) == ".pdf")
                return ExtractionResult::no_media();
            return ExtractionResult::output_folder(target.folder);
        };
        Extractors extractors{fake, fake};
        // Appends without the mutex, unlike begin() and end(), so it relies on the run calling
        // this hook from one thread at a time.
        extractors.on_outcome = [this](const fs::path& document, const ExtractionResult& result) {
            outcomes.push_back(engine::file_name_utf8(document) + " " + result.to_string());
        };
        return extractors;
    }

    // Events in the order they happened: "+name" when a document began, "-name" when it ended.
    std::vector<std::string> events;
    std::vector<std::string> outcomes; // on_outcome, on the reporting thread
    int most_concurrent = 0;
    int most_threads = 0; // threads held by the documents running at once
    std::vector<int> shares;

    // Index of `event` in events; -1 when absent.
    long at(const std::string& event) const
    {
        // Finds the first match, so it can order only file names that occur once in a run;
        // `mixed`, for one, holds two named a.docx. It takes no lock and is called after the run
        // has ended.
        const auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? -1 : long(it - events.begin());
    }

  private:
    int begin(const std::string& name, int threads)
    {
        std::lock_guard lock(mutex_);
        events.push_back("+" + name);
        shares.push_back(threads);
        const int now = ++concurrent_;
        threads_ += threads;
        // The peaks are updated under the same lock as the counts, so no other document can begin
        // or end between the raise and the comparison.
        most_concurrent = std::max(most_concurrent, now);
        most_threads = std::max(most_threads, threads_);
        return int(events.size());
    }
    void end(const std::string& name, int threads)
    {
        std::lock_guard lock(mutex_);
        events.push_back("-" + name);
        --concurrent_;
        threads_ -= threads;
    }

    const bool company_;
    std::mutex mutex_;
    // Atomic because the waiting loop in the extractor reads it without the mutex. threads_ can be
    // a plain int, being touched only under the lock.
    std::atomic<int> concurrent_{0};
    int threads_ = 0;
};

// Goes through from_utf8 because a path built straight from a narrow string is read in the
// system's code page on Windows, which could garble the Japanese names.
std::vector<fs::path> paths(const std::vector<std::string>& texts)
{
    std::vector<fs::path> all;
    for (const std::string& text : texts)
        all.push_back(platform::from_utf8(text));
    return all;
}

// Failures, unsupported names, exceptions, conversion lines and shared output folders.
const std::vector<std::string> mixed = {
    "in/w1.docx",  "in/w2.pdf",       "in/bad.pptx",   "in/a.docx",  "in/a.pdf",
    "in/log.docx", "in/.docx",        "in/throw.xlsx", "in/odd.pdf", "in/notes.txt",
    "in/c.ai",     "in/amedia/x.pdf", "in/d.docx",     "in/D.PDF",   "other/a.docx",
    "in/e.pptx",   "in/f.pdf",        "in/log2.pdf",   "in/g.docx",  "in/h.xlsx"};

struct JobCase {
    const char* name;
    std::string output_option;
    int jobs;
    int budget;
};

class Jobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(Jobs, PostTheMessagesOfARunOfOneAtATime)
{
    const JobCase& c = GetParam();
    const EventFlag cancel;
    // Without company: in a run of one at a time no second document ever comes, so w1.docx and
    // w2.pdf would each wait out their full time.
    Recorder one(false);
    MessageQueue one_queue;
    processing_thread(paths(mixed), output_place_for_setting(c.output_option), "out",
                      engine::ConversionFormat::png, one_queue, cancel, one.extractors(), c.budget);
    Recorder many;
    MessageQueue many_queue;
    processing_jobs(paths(mixed), output_place_for_setting(c.output_option), "out",
                    engine::ConversionFormat::png, many_queue, cancel, many.extractors(), c.jobs,
                    c.budget);

    // Equality here covers the order too: documents may finish in any order, yet their messages
    // must come out in the order of the list.
    EXPECT_EQ(many_queue.drain(), one_queue.drain());
    EXPECT_EQ(many.outcomes, one.outcomes);
    EXPECT_GT(many.most_concurrent, 1) << "the documents ran one at a time";
    // A job needs at least one thread, so the smaller number is the limit: 8 jobs with a budget of
    // 3 may run at most 3 documents at once.
    EXPECT_LE(many.most_concurrent, std::min(c.jobs, c.budget));
    EXPECT_LE(many.most_threads, c.budget) << "the jobs took more than the budget";
}

INSTANTIATE_TEST_SUITE_P(Runs, Jobs,
                         ::testing::Values(JobCase{"TwoJobsBeside", "alongside", 2, 2},
                                           JobCase{"ThreeJobsIntoOneFolder", "custom", 3, 6},
                                           JobCase{"MoreJobsThanThreads", "alongside", 8, 3},
                                           JobCase{"MoreThreadsThanJobs", "alongside", 4, 7}),
                         [](const ::testing::TestParamInfo<JobCase>& info) {
                             return info.param.name;
                         });

TEST(Jobs, DocumentsThatShareAFolderRunOneAfterAnother)
{
    const EventFlag cancel;
    Recorder recorder;
    MessageQueue queue;
    // a.docx and a.pptx unpack in 作業中_a; 作業中_.pdf writes 作業中_media, where media.docx
    // would unpack; x.pdf lies in 作業中_a.
    processing_jobs(paths({"in/a.docx", "in/a.pptx", "in/作業中_.pdf", "in/media.docx",
                           "in/作業中_a/x.pdf", "in/w.docx"}),
                    OutputPlace::alongside, "", engine::ConversionFormat::none, queue, cancel,
                    recorder.extractors(), 4, 4);
    for (const auto& [earlier, later] : std::vector<std::pair<std::string, std::string>>{
             {"a.docx", "a.pptx"}, {"作業中_.pdf", "media.docx"}, {"a.pptx", "x.pdf"}}) {
        SCOPED_TRACE(earlier + " before " + later);
        // at() gives -1 for an event that is absent, and -1 would pass the comparison below, so
        // the end of the earlier document must be shown to exist first. An absent later document
        // fails by itself, as nothing found is less than -1.
        ASSERT_GE(recorder.at("-" + earlier), 0);
        EXPECT_LT(recorder.at("-" + earlier), recorder.at("+" + later));
    }
}

// The folders are named by the run's order before any document starts: the same with one
// job and with four, however the documents finish.
// media.pdf's work folder could take 作業中_media_2, which 作業中_.pptx writes.
TEST(Jobs, ANumberedWorkFolderNameThatTheRunWritesMakesAWait)
{
    const EventFlag cancel;
    Recorder recorder;
    MessageQueue queue;
    // w.docx meets none of the other folders. It is there to run beside them, so that the wait is
    // seen in a run that does have several jobs at work.
    processing_jobs(paths({"in/作業中_.docx", "in/作業中_.pptx", "in/media.pdf", "in/w.docx"}),
                    OutputPlace::alongside, "", engine::ConversionFormat::none, queue, cancel,
                    recorder.extractors(), 4, 4);
    ASSERT_GE(recorder.at("-作業中_.pptx"), 0);
    EXPECT_LT(recorder.at("-作業中_.pptx"), recorder.at("+media.pdf"));
}

TEST(Jobs, NameTheFoldersOfDocumentsThatWouldMeetAsOneJobDoes)
{
    const std::vector<std::string> meeting = {"c1/見積書.xlsx", "c2/見積書.xlsx", "c3/見積書.xlsx",
                                              "d/a.docx",       "d/a.pptx",       "d/a.pdf",
                                              "d/w.docx",       "d/w.pdf"};
    std::vector<std::vector<RunMessage>> runs;
    // The run with one job comes first and serves as the reference: runs[0] is compared with
    // runs[1], the run with four. Company is asked for only in the second, where another document
    // can arrive.
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        const EventFlag cancel;
        Recorder recorder(jobs > 1);
        MessageQueue queue;
        processing_jobs(paths(meeting), OutputPlace::custom, "out", engine::ConversionFormat::none,
                        queue, cancel, recorder.extractors(), jobs, 4);
        runs.push_back(queue.drain());
    }
    EXPECT_EQ(runs[0], runs[1]);
    std::vector<std::string> folders;
    for (const RunMessage& m : runs[1])
        if (const auto* folder = m.as<EnableOpenFolderMessage>())
            folders.push_back(engine::file_name_utf8(platform::from_utf8(folder->path_utf8)));
    // Eight documents give six folders, because the fake finds no media in d/a.pdf and d/w.pdf and
    // they post no folder to open.
    EXPECT_EQ(folders, (std::vector<std::string>{"見積書media", "見積書media_2", "見積書media_3",
                                                 "amedia", "amedia_2", "wmedia"}));
}

TEST(Jobs, EachJobHasItsShareOfTheBudget)
{
    const EventFlag cancel;
    // Each row is jobs, budget and the distinct shares expected. Two jobs on 5 threads split them
    // into 2 and 3; 8 jobs on 2 threads get 1 each; a single job keeps all 4.
    for (const auto& [jobs, budget, shares] : std::vector<std::tuple<int, int, std::vector<int>>>{
             {2, 5, {2, 3}}, {3, 3, {1}}, {8, 2, {1}}, {1, 4, {4}}, {0, 3, {1}}}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs, " + std::to_string(budget) + " threads");
        Recorder recorder(jobs != 1);
        MessageQueue queue;
        processing_jobs(paths(mixed), OutputPlace::alongside, "", engine::ConversionFormat::none,
                        queue, cancel, recorder.extractors(), jobs, budget);
        std::vector<int> seen = recorder.shares;
        // Sorting and dropping repeats leaves the distinct shares, since which document got which
        // share depends on timing.
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, shares);
    }
}

TEST(Jobs, ACancelFinishesAndReportsTheDocumentsBegunWithoutAGap)
{
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("in/doc" + std::to_string(100 + i) + ".docx");
    EventFlag cancel;
    Recorder recorder;
    MessageQueue queue;
    // The flag goes up when doc105.docx, the sixth document, begins. Up to two others may be
    // running beside it, so the exact number handled varies and the checks below give bounds.
    processing_jobs(paths(many), OutputPlace::alongside, "", engine::ConversionFormat::none, queue,
                    cancel, recorder.extractors(&cancel, "doc105.docx"), 3, 3);

    const std::vector<RunMessage> messages = queue.drain();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), RunMessage::state(RunState::cancelled));
    std::vector<std::string> headings;
    std::size_t progress = 0;
    for (const RunMessage& m : messages) {
        // Headings are told from the other log lines by their first character: outcome lines begin
        // with spaces and the opening and closing lines with dashes.
        const auto* log = m.as<LogMessage>();
        if (m.as<ProgressMessage>())
            ++progress;
        else if (log && log->line.starts_with("("))
            headings.push_back(log->line);
        EXPECT_NE(m, RunMessage::log("--- すべての処理が完了しました ---\n"));
    }
    ASSERT_GE(headings.size(), 6u);
    EXPECT_LT(headings.size(), many.size());
    EXPECT_EQ(progress, headings.size());
    // The headings must count up from the first document with none left out: for i = 5 the line is
    // "(6/40): doc105.docx".
    for (std::size_t i = 0; i < headings.size(); ++i)
        EXPECT_EQ(headings[i],
                  "(" + std::to_string(i + 1) + "/40): doc" + std::to_string(100 + i) + ".docx");
    // Every document an extractor began is reported.
    EXPECT_EQ(recorder.outcomes.size(), headings.size());
    // Counts the beginnings the extractor saw. If a document had begun but been dropped at the
    // cancel, this would exceed the number of headings.
    EXPECT_EQ(std::count_if(recorder.events.begin(), recorder.events.end(),
                            [](const std::string& e) { return e.starts_with("+"); }),
              long(headings.size()));
}

TEST(Jobs, ACancelBeforeTheRunHandlesNothing)
{
    EventFlag cancel;
    cancel.set();
    Recorder recorder;
    MessageQueue queue;
    processing_jobs(paths(mixed), OutputPlace::alongside, "", engine::ConversionFormat::none, queue,
                    cancel, recorder.extractors(), 4, 4);
    EXPECT_EQ(queue.drain(),
              (std::vector<RunMessage>{RunMessage::state(RunState::start),
                                       RunMessage::log("--- 20個の対象を処理します ---"),
                                       RunMessage::state(RunState::cancelled)}));
    EXPECT_TRUE(recorder.events.empty());
}

// The bar within documents of many pages, alone and with jobs: it never goes back, never
// passes a document's share before that document's end, and ends each at its share as before.
TEST(Jobs, TheBarWithinDocumentsStaysInsideEachDocumentsShare)
{
    test::TempDir temp;
    test::PdfBuilder pdf;
    for (int page = 0; page < 40; ++page)
        pdf.add_page_with({pdf.add_rgb_image(2, 2, 0, 0, static_cast<unsigned char>(page))});
    std::vector<fs::path> files;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) {
        files.push_back(temp / name);
        ASSERT_TRUE(test::write_bytes(files.back(), pdf.build()));
    }
    for (const int jobs : {1, 3}) {
        MessageQueue queue;
        EventFlag cancel;
        // Each run writes to its own folder, "1 out" or "3 out", so the second does not meet the
        // output of the first.
        processing_jobs(files, OutputPlace::custom, temp / (std::to_string(jobs) + " out"),
                        engine::ConversionFormat::none, queue, cancel, Extractors::real(), jobs, 4);
        std::vector<double> ends;
        double shown = 0;
        for (const RunMessage& message : queue.drain()) {
            const auto* progress = message.as<ProgressMessage>();
            const auto* within = message.as<DocumentProgressMessage>();
            if (!progress && !within)
                continue;
            const double percent = progress ? progress->percent : within->percent;
            EXPECT_GE(percent, shown) << jobs;
            shown = percent;
            // `ends` counts the finished documents and so sets the limit for the next one: with
            // one finished, progress within the second may reach 50 but not pass it. With four
            // documents the shares are exact multiples of 25, so the final comparison needs no
            // tolerance.
            if (progress)
                ends.push_back(shown);
            else
                EXPECT_LE(shown, (ends.size() + 1) * 25.0) << jobs;
        }
        EXPECT_EQ(ends, (std::vector<double>{25.0, 50.0, 75.0, 100.0})) << jobs;
    }
}

} // namespace
} // namespace pixelsieve::run
