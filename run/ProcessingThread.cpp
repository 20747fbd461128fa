/*
 * Works through a list of documents one at a time and turns each step into queue messages. The
 * entry point settles the thread budget and catches whatever escapes the loop, which picks an
 * extractor by file extension, calls it behind an exception guard, reports its result and then
 * tells the observer. The cancel flag is read only between documents, so a document once begun is
 * completed and reported.
 */
#include "run/ProcessingThread.h"

#include <exception>

#include "engine/FileNames.h"
#include "engine/office/OfficeExtraction.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Parallelism.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::run {

namespace {

using engine::ExtractionResult;
using run::RunMessage;

const char* const unsupported_format = "サポートされていないファイル形式です。";

// The extractors promise not to throw; a run must end with its closing message regardless.
ExtractionResult guarded(const Extractor& extractor, const std::filesystem::path& document,
                         const std::filesystem::path& output_base,
                         const std::string& conversion_format, run::MessageQueue& queue,
                         int threads)
{
    // A throw becomes a failure result, so it costs this document only and the loop goes on to the
    // next. Text from a standard exception is kept in the log line; anything else gets a fixed
    // sentence.
    try {
        return extractor(document, output_base, conversion_format, queue, threads);
    } catch (const std::exception& error) {
        return ExtractionResult::failure(std::string("エラー: ") + error.what());
    } catch (...) {
        return ExtractionResult::failure("エラー: 不明な例外が発生しました。");
    }
}

ExtractionResult handle_document(const std::filesystem::path& document,
                                 const std::string& output_option,
                                 const std::filesystem::path& custom_path,
                                 const std::string& conversion_format, run::MessageQueue& queue,
                                 const Extractors& extractors, int threads)
{
    // An unsupported file still yields a result, so it is logged, passed to the observer and
    // counted in the progress like a handled one.
    if (const Extractor* extractor = extractor_for(document, extractors))
        return guarded(*extractor, document, output_base_for(document, output_option, custom_path),
                       conversion_format, queue, threads);
    return ExtractionResult::failure(unsupported_format);
}

void report(const ExtractionResult& result, run::MessageQueue& queue)
{
    switch (result.kind()) {
    case ExtractionResult::Kind::Failure:
        queue.put(RunMessage::log("  -> " + result.failure_text()));
        break;
    case ExtractionResult::Kind::NoMedia:
        queue.put(RunMessage::log("  -> スキップ: 画像なし"));
        break;
    // The folder message follows the completion line and carries the path as UTF-8 text, since a
    // message holds only a string or a number.
    case ExtractionResult::Kind::OutputFolder:
        queue.put(RunMessage::log("  -> 完了"));
        queue.put(RunMessage::enable_open_folder(platform::to_utf8(result.folder())));
        break;
    }
}

void run(const std::vector<std::filesystem::path>& files, const std::string& output_option,
         const std::filesystem::path& custom_path, const std::string& conversion_format,
         run::MessageQueue& queue, const run::EventFlag& cancel_requested,
         const Extractors& extractors, int threads)
{
    const std::size_t n = files.size();
    queue.put(RunMessage::state("start"));
    queue.put(RunMessage::log("--- " + std::to_string(n) + "個の対象を処理します ---"));
    // An empty list closes with "finished" even if a cancel is set, because this return comes
    // before the flag is tested.
    if (n == 0) {
        queue.put(RunMessage::log("処理対象ファイルが見つかりませんでした。"));
        queue.put(RunMessage::state("finished"));
        return;
    }
    // Counts from 1 because `i` serves as the number shown and as the share done, hence `files[i -
    // 1]`. With 4 files the progress messages carry 25, 50, 75 and 100.
    for (std::size_t i = 1; i <= n; ++i) {
        if (cancel_requested.is_set())
            break;
        const std::filesystem::path& file = files[i - 1];
        queue.put(RunMessage::log("(" + std::to_string(i) + "/" + std::to_string(n) +
                                  "): " + engine::file_name_utf8(file)));
        const ExtractionResult result = handle_document(
            file, output_option, custom_path, conversion_format, queue, extractors, threads);
        report(result, queue);
        // Calling an empty std::function would throw, so it is tested first. The observer runs
        // after the result is logged and before the progress message, and its exceptions do not
        // reach the run.
        if (extractors.on_outcome) {
            try {
                extractors.on_outcome(file, result);
            } catch (...) {
            }
        }
        queue.put(RunMessage::progress(static_cast<double>(i) / static_cast<double>(n) * 100.0));
    }
    // A cancel that arrives during the last document also ends here: the progress has reached 100,
    // yet the closing state is "cancelled" and the completion line is left out.
    if (cancel_requested.is_set()) {
        queue.put(RunMessage::state("cancelled"));
        return;
    }
    queue.put(RunMessage::log("--- すべての処理が完了しました ---\n"));
    queue.put(RunMessage::state("finished"));
}

} // namespace

// The result points into `extractors`, which must outlive its use. processing_jobs() counts its
// jobs with this same test and hands out one job per extractor call, so both must agree on which
// files are handled.
const Extractor* extractor_for(const std::filesystem::path& document, const Extractors& extractors)
{
    const std::string extension =
        engine::to_lower(engine::last_extension(engine::file_name_utf8(document)));
    if (extension == ".docx" || extension == ".xlsx" || extension == ".pptx")
        return &extractors.office;
    if (extension == ".pdf" || extension == ".ai")
        return &extractors.pdf;
    return nullptr;
}

std::filesystem::path output_base_for(const std::filesystem::path& document,
                                      const std::string& output_option,
                                      const std::filesystem::path& custom_path)
{
    // Only the exact text "alongside" selects the document's own folder; every other value falls
    // through to `custom_path`.
    return output_option == "alongside" ? document.parent_path() : custom_path;
}

Extractors Extractors::real()
{
    return {engine::extract_from_office, engine::extract_from_pdf};
}

void processing_thread(const std::vector<std::filesystem::path>& files,
                       const std::string& output_option, const std::filesystem::path& custom_path,
                       const std::string& conversion_format, run::MessageQueue& message_queue,
                       const run::EventFlag& cancel_requested, const Extractors& extractors,
                       int threads)
{
    try {
        run(files, output_option, custom_path, conversion_format, message_queue, cancel_requested,
            extractors, threads > 0 ? threads : platform::thread_budget());
    } catch (...) {
        // Only running out of memory gets here; the window must not wait for ever.
        try {
            // The closing state is the last message run() puts, so an exception from there means
            // it has not been queued yet and this does not add a second one. If this put fails
            // too, the exception is swallowed rather than leaving the function.
            message_queue.put(
                run::RunMessage::state(cancel_requested.is_set() ? "cancelled" : "finished"));
        } catch (...) {
        }
    }
}

} // namespace pixelsieve::run
