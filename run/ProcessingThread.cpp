/*
 * Drives a run from its start message to its closing state, taking the documents strictly in list
 * order. processing_thread settles the thread budget, the task pool and the OutputPlan, then gives
 * processing_thread_with a handler that sends each document through handle_planned. The loop in
 * run picks the extractor by document kind, turns what the handler returns or throws into an
 * ExtractionResult, and posts the log lines and percentages. The loop knows the handler only as a
 * function, so another caller can produce results its own way and keep the same messages in the
 * same order.
 */
#include "run/ProcessingThread.h"

#include <exception>
#include <optional>

#include "engine/FileNames.h"
#include "engine/legacy/LegacyExtraction.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/package/EpubExtraction.h"
#include "engine/package/OpenDocumentExtraction.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Parallelism.h"
#include "platform/TaskPool.h"
#include "platform/Utf8Path.h"
#include "run/DocumentKinds.h"
#include "run/OutputPlan.h"

namespace pixelsieve::run {

namespace {

using engine::ExtractionResult;
using run::RunMessage;

const char* const unsupported_format = "サポートされていないファイル形式です。";

// The extractors promise not to throw; a run must end with its closing message regardless.
ExtractionResult guarded(const DocumentHandler& handle, std::size_t i, const Extractor& extractor,
                         run::MessageQueue& queue)
{
    try {
        return handle(i, extractor, queue);
    } catch (const std::exception& error) {
        return ExtractionResult::failure(std::string("エラー: ") + error.what());
    } catch (...) {
        // A thrown value that is no std::exception carries no text to pass on, so a fixed line
        // stands in for it.
        return ExtractionResult::failure("エラー: 不明な例外が発生しました。");
    }
}

void report(const std::filesystem::path& document, const ExtractionResult& result,
            run::MessageQueue& queue)
{
    switch (result.kind()) {
    case ExtractionResult::Kind::Failure:
        // run has already put the text through one_line, so this stays a single log line.
        queue.put(RunMessage::log("  -> " + result.failure_text()));
        break;
    case ExtractionResult::Kind::NoMedia:
        queue.put(RunMessage::log("  -> スキップ: 画像なし"));
        break;
    case ExtractionResult::Kind::OutputFolder: {
        // A folder the run named apart from the usual one is named in the line.
        const std::string folder = engine::file_name_utf8(result.folder());
        // With the stem "report" the usual folder is "reportmedia", and then the short line is
        // enough; any other name is spelled out so the user can find the pictures.
        if (folder == engine::stem(engine::file_name_utf8(document)) + "media")
            queue.put(RunMessage::log("  -> 完了"));
        else
            queue.put(RunMessage::log("  -> 完了 (出力先: " + folder + ")"));
        queue.put(RunMessage::enable_open_folder(platform::to_utf8(result.folder())));
        break;
    }
    }
}

} // namespace

namespace {

void run(const std::vector<std::filesystem::path>& files, run::MessageQueue& queue,
         const run::EventFlag& cancel_requested, const Extractors& extractors,
         const DocumentHandler& handle)
{
    const std::size_t n = files.size();
    // Posted before the empty check, so that a run without documents also has both an opening and
    // a closing state.
    queue.put(RunMessage::state(RunState::start));
    queue.put(RunMessage::log("--- " + std::to_string(n) + "個の対象を処理します ---"));
    if (n == 0) {
        queue.put(RunMessage::log("処理対象ファイルが見つかりませんでした。"));
        queue.put(RunMessage::state(RunState::finished));
        return;
    }
    // i counts from 1 because the log shows it, as in "(1/3)"; the file and the handler's index
    // are i - 1.
    for (std::size_t i = 1; i <= n; ++i) {
        // The flag is tested between documents, not within one: the document in hand is finished
        // and reported, and the next one is not even named in the log.
        if (cancel_requested.is_set())
            break;
        const std::filesystem::path& file = files[i - 1];
        queue.put(RunMessage::log("(" + std::to_string(i) + "/" + std::to_string(n) +
                                  "): " + engine::file_name_utf8(file)));
        const Extractor* extractor = extractor_for(file, extractors);
        const auto percent = [n](std::size_t done) {
            return static_cast<double>(done) / static_cast<double>(n) * 100.0;
        };
        // The queue learns which slice of the run's bar this document covers: with four documents
        // the second has 25 to 50. The slice is set before the handler starts and put back to 0, 0
        // after it; since guarded turns an extractor's exception into a result, such a failure
        // does not skip the reset.
        queue.set_document_share(percent(i - 1), percent(i));
        ExtractionResult result = extractor ? guarded(handle, i - 1, *extractor, queue)
                                            : ExtractionResult::failure(unsupported_format);
        queue.set_document_share(0, 0);
        // A reason passed on from a library may hold line breaks; a log line is one line.
        if (result.is_failure())
            result = ExtractionResult::failure(one_line(result.failure_text()));
        report(file, result, queue);
        if (extractors.on_outcome) {
            // The observer hears the outcome after its log lines are posted and with line breaks
            // already removed. Dropping what it throws lets the loop go on to the progress message
            // and the next document.
            try {
                extractors.on_outcome(file, result);
            } catch (...) {
            }
        }
        // Failed and skipped documents count as well, so the last document brings the bar to 100
        // whatever its outcome.
        queue.put(RunMessage::progress(static_cast<double>(i) / static_cast<double>(n) * 100.0));
    }
    // A cancel that arrives during the last document still closes the run as cancelled, although
    // every document was handled.
    if (cancel_requested.is_set()) {
        queue.put(RunMessage::state(RunState::cancelled));
        return;
    }
    queue.put(RunMessage::log("--- すべての処理が完了しました ---\n"));
    queue.put(RunMessage::state(RunState::finished));
}

} // namespace

void processing_thread_with(const std::vector<std::filesystem::path>& files,
                            run::MessageQueue& queue, const run::EventFlag& cancel_requested,
                            const Extractors& extractors, const DocumentHandler& handle)
{
    try {
        run(files, queue, cancel_requested, extractors, handle);
    } catch (...) {
        // Only running out of memory gets here; the window must not wait for ever.
        try {
            // The flag is read again here, so the closing state is chosen as at a normal end. A
            // second failure while posting is swallowed, because an exception that leaves a
            // thread's function ends the whole program.
            queue.put(RunMessage::state(cancel_requested.is_set() ? RunState::cancelled
                                                                  : RunState::finished));
        } catch (...) {
        }
    }
}

ExtractionResult handle_planned(const std::vector<std::filesystem::path>& files, std::size_t i,
                                const OutputPlan& plan, const Extractors& extractors,
                                const Extractor& extractor,
                                engine::ConversionFormat conversion_format,
                                run::MessageQueue& queue, int threads)
{
    // Tested before the extractor is called, so a refused document has written nothing.
    if (const std::filesystem::path inside = plan.document_inside(i); !inside.empty()) {
        const std::string folder = platform::to_utf8(plan.output_folder(i));
        const std::string document = platform::to_utf8(inside);
        // This compares addresses, not contents. It works because extractor_for returns a pointer
        // into the same Extractors object; a handler that passes a copy of the extractor would get
        // the general message below.
        if (&extractor == &extractors.pdf)
            return ExtractionResult::failure(
                "PDF/AIの解析エラー: another document of this run lies inside the old output "
                "folder, which is kept: " +
                folder + " (" + document + ")");
        return ExtractionResult::failure(
            "エラー: この実行の別の文書が古い出力フォルダの中にあるため置き換えられません: " +
            folder + " (" + document + ")");
    }
    if (!extractors.pictures.any())
        return extractor(files[i], plan.target(i), conversion_format, queue, threads);
    // The second setting is on when either the manifest or on_pictures wants the pictures'
    // records.
    engine::PictureLedger ledger(
        {extractors.pictures.skip_duplicates,
         extractors.pictures.write_manifest || static_cast<bool>(extractors.pictures.on_pictures)});
    // A copy of the plan's target, since the plan is const and shared by the run. The ledger lives
    // on this stack frame, so the pointer is good only until this call returns.
    engine::OutputTarget target = plan.target(i);
    target.pictures = &ledger;
    ExtractionResult result = extractor(files[i], target, conversion_format, queue, threads);
    // Reached only when the extractor returned; an exception passes it by and goes to the caller.
    finish_pictures(files[i], result, ledger, extractors.pictures, queue);
    return result;
}

const Extractor* extractor_for(const std::filesystem::path& document, const Extractors& extractors)
{
    const DocumentKind* kind = document_kind_for(document);
    if (!kind)
        return nullptr;
    const Extractor* extractor = nullptr;
    switch (kind->reader) {
    case Reader::OfficeOpenXml:
        extractor = &extractors.office;
        break;
    case Reader::Pdf:
        extractor = &extractors.pdf;
        break;
    case Reader::LegacyOffice:
        extractor = &extractors.legacy;
        break;
    case Reader::OpenDocument:
        extractor = &extractors.opendocument;
        break;
    case Reader::Epub:
        extractor = &extractors.epub;
        break;
    }
    // Null and an empty function are treated alike, so the run reports an unsupported format
    // instead of calling an empty std::function, which would throw. The result points into
    // `extractors`, which must outlive it.
    return extractor && *extractor ? extractor : nullptr;
}

std::filesystem::path output_base_for(const std::filesystem::path& document, OutputPlace place,
                                      const std::filesystem::path& custom_path)
{
    // A bare name such as "a.pdf" has an empty parent path, which as a base means the current
    // folder.
    return place == OutputPlace::alongside ? document.parent_path() : custom_path;
}

Extractors Extractors::real(const engine::PdfOptions& pdf)
{
    // office and pdf are filled by position as the first two members; on_outcome comes next, so
    // the other readers are set by name below. The lambda holds its own copy of the options and
    // does not depend on the caller's argument.
    Extractors real{engine::extract_from_office_into,
                    [pdf](const std::filesystem::path& document, const engine::OutputTarget& target,
                          engine::ConversionFormat format, run::MessageQueue& queue, int threads) {
                        return engine::extract_from_pdf_with_options(document, target, format,
                                                                     queue, threads, pdf);
                    }};
    real.legacy = engine::extract_from_legacy_office_into;
    real.opendocument = engine::extract_from_opendocument_into;
    real.epub = engine::extract_from_epub_into;
    return real;
}

void processing_thread(const std::vector<std::filesystem::path>& files, OutputPlace place,
                       const std::filesystem::path& custom_path,
                       engine::ConversionFormat conversion_format, run::MessageQueue& message_queue,
                       const run::EventFlag& cancel_requested, const Extractors& extractors,
                       int threads)
{
    try {
        const int budget = threads > 0 ? threads : platform::thread_budget();
        // The run's pool: processing_jobs' when it made one, else one of the budget's size.
        std::optional<platform::TaskPool> own_pool;
        platform::TaskPool* pool = platform::TaskPool::current();
        // emplace runs only when there is no current pool, so a run inside processing_jobs starts
        // no threads of its own. own_pool is declared before `use` and therefore destroyed after
        // it, which keeps the pool alive while it is in use.
        const platform::TaskPool::Use use(pool ? pool : &own_pool.emplace(budget));
        // Planned once over the whole list before the first document, with the same extractor_for
        // test the loop uses, so plan and loop agree on which files are handled.
        const OutputPlan plan(files, place, custom_path, [&](const std::filesystem::path& file) {
            return extractor_for(file, extractors) != nullptr;
        });
        processing_thread_with(
            files, message_queue, cancel_requested, extractors,
            [&](std::size_t i, const Extractor& extractor, run::MessageQueue& queue) {
                return handle_planned(files, i, plan, extractors, extractor, conversion_format,
                                      queue, budget);
            });
        return;
    } catch (...) {
        // Only running out of memory gets here; the window must not wait for ever.
        try {
            // processing_thread_with keeps its own failures in, so what arrives here was thrown
            // during the setup before it, when no closing state had been posted.
            message_queue.put(run::RunMessage::state(
                cancel_requested.is_set() ? RunState::cancelled : RunState::finished));
        } catch (...) {
        }
    }
}

} // namespace pixelsieve::run
