/*
 * Carries out one command from its arguments to its exit status. After the checks, a worker thread
 * searches the folders and handles the documents while the calling thread prints what arrives
 * through the message queue. The two share the queue, the atomic counters and worker_done. The
 * summary, the manifest and worker_trouble are filled during the run and read here only after the
 * worker has been joined.
 */
#include "cli/Program.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/CommandLine.h"
#include "cli/PathList.h"
#include "cli/RunManifest.h"
#include "cli/RunPrinter.h"
#include "cli/RunSummary.h"
#include "platform/ThreadGroup.h"
#include "platform/Utf8Path.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "run/OutputPlace.h"
#include "run/ProcessingJobs.h"
#include "run/TargetGathering.h"

namespace pixelsieve::cli {

namespace {

constexpr const char* missing_path_failure = "no such file or folder";

// Returns the exit status, so that a caller can report and leave in one statement.
int usage_error(std::ostream& err, const std::string& text)
{
    err << "pixelsieve-cli: " << text << "\n"
        << "Try 'pixelsieve-cli --help' for more information.\n";
    return exit_usage;
}

} // namespace

// All usage errors are settled before the worker starts, so a refused command handles no document.
int run_program(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                const ProgramSetting& setting)
{
    const ParsedArguments parsed = parse_command_line(arguments);
    switch (parsed.action) {
    case ParsedArguments::Action::Help:
        out << usage_text();
        return exit_success;
    case ParsedArguments::Action::Version:
        out << "pixelsieve-cli " << PIXELSIEVE_VERSION << "\n";
        return exit_success;
    case ParsedArguments::Action::UsageError:
        return usage_error(err, parsed.error);
    case ParsedArguments::Action::Run:
        break;
    }
    const CommandLine& options = parsed.options;

    // The window's checks, in its order; its warning boxes become usage errors here.
    const std::vector<std::string> extensions = run::get_allowed_extensions(options.kinds);
    // Reached with an empty -k value, which the argument parser lets through.
    if (extensions.empty())
        return usage_error(err, "no document kind enabled");
    std::vector<std::filesystem::path> paths;
    for (const std::string& text : options.paths)
        paths.push_back(platform::from_utf8(text));
    if (options.files_from) {
        const PathListText list = read_path_list(*options.files_from, setting.standard_input);
        if (!list.text)
            return usage_error(err, list.failure);
        const bool from_standard_input = *options.files_from == "-";
        const PathList entries = decode_path_list(
            *list.text, options.null_separated,
            from_standard_input ? setting.standard_input_codepage : setting.list_file_codepage,
            from_standard_input ? "the list on standard input" : "the list " + *options.files_from);
        // Printed without the hint at --help, since the list's content is at fault and not the
        // options, but the exit status is the same.
        if (!entries.failure.empty()) {
            err << "pixelsieve-cli: " << entries.failure << "\n";
            return exit_usage;
        }
        for (const std::string& text : entries.paths)
            paths.push_back(platform::from_utf8(text));
    }
    // A path that names nothing is heard of, and counts as a failed document.
    std::vector<std::filesystem::path> missing;
    // Only a definite "not found" counts. The error_code overload doesn't throw, and a path that
    // can't be examined for another reason is not listed as missing.
    for (const std::filesystem::path& path : paths) {
        std::error_code error;
        if (std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found)
            missing.push_back(path);
    }
    // A path given twice is reported once.
    missing = run::remove_duplicates(missing);
    for (const std::filesystem::path& path : missing)
        err << "pixelsieve-cli: " << missing_path_failure << ": " << platform::to_utf8(path)
            << "\n";
    const run::SortedPaths sorted = run::sort_paths(paths, extensions);
    // The window ignores such a drop silently; a script must hear that nothing was done.
    if (sorted.empty() && missing.empty())
        return usage_error(err, "no given path is a folder or a document of the enabled kinds");
    // Catches an -o with an empty value, which parse_command_line keeps as an empty string.
    if (options.output_dir && options.output_dir->empty())
        return usage_error(err, "no output folder given");
    const run::OutputPlace place =
        options.output_dir ? run::OutputPlace::custom : run::OutputPlace::alongside;
    // Empty when there is no -o; place then says alongside. On Windows make_preferred() turns
    // "out/a" into "out\a".
    const std::filesystem::path custom_path =
        platform::from_utf8(options.output_dir.value_or("")).make_preferred();

    run::MessageQueue queue;
    const run::EventFlag never_cancelled;
    // Without a flag from the caller this refers to one that is never raised, so the run needs no
    // null check.
    const run::EventFlag& cancel_requested =
        setting.cancel_requested ? *setting.cancel_requested : never_cancelled;
    std::atomic<std::size_t> document_count{0};
    std::atomic<std::size_t> failed_documents{0};
    // Told at once through the queue, so that a run ends when its worker does.
    std::atomic<bool> worker_done{false};
    // Needs no lock: the worker writes it, and this thread reads it after join_all().
    std::string worker_trouble;

    RunSummary summary;
    summary.set_missing(missing);
    run::Extractors extractors =
        setting.extractors_for(engine::PdfOptions{options.keep_transparency});
    // The extractors must be wrapped before the worker starts to use them. Unset ones are left
    // unset.
    if (options.summary) {
        for (run::Extractor* extractor : extractors.all())
            if (*extractor)
                *extractor = summary.recording(*extractor);
    }
    RunManifest manifest;
    extractors.pictures.skip_duplicates = options.skip_duplicates;
    if (options.manifest)
        extractors.pictures.on_pictures =
            [&manifest](const std::filesystem::path& document, const std::filesystem::path& folder,
                        const std::vector<engine::PictureRecord>& records) {
                manifest.add(document, folder, records);
            };
    extractors.on_outcome = [&](const std::filesystem::path& document,
                                const engine::ExtractionResult& result) {
        // Counted whether or not a summary was asked for, because the exit status depends on it.
        if (result.is_failure())
            ++failed_documents;
        if (options.summary)
            summary.add_outcome(document, result);
    };
    // The folder search runs beside the display, so "フォルダ内を検索中..." shows at once.
    platform::ThreadGroup worker;
    // Exceptions are turned into worker_trouble, so the two lines after the handlers run on every
    // path and the display loop can end.
    const bool started = worker.start([&] {
        try {
            const std::vector<std::filesystem::path> documents =
                run::collect_documents(sorted, extensions, options.recursive, queue);
            // Stored before processing_jobs begins, so the count is there for whatever messages it
            // sends.
            document_count = documents.size();
            summary.set_documents(documents);
            manifest.set_documents(documents);
            run::processing_jobs(documents, place, custom_path, options.conversion_format, queue,
                                 cancel_requested, extractors, options.jobs, setting.threads);
        } catch (const std::exception& error) {
            worker_trouble = error.what();
        } catch (...) {
            worker_trouble = "unknown failure";
        }
        // Set before the wake. The other way round, the loop could wake, still see false and go
        // back to waiting with nothing left to wake it.
        worker_done = true;
        queue.wake();
    });
    // No worker means no messages and no wake, so the loop below would wait for ever.
    if (!started) {
        err << "pixelsieve-cli: the run could not start: no thread to be had\n";
        return exit_document_failed;
    }

    // A null stream turns the progress display off, with -q or when err is not a terminal.
    RunPrinter printer(out, setting.err_is_terminal && !options.quiet ? &err : nullptr,
                       options.json);
    std::optional<run::RunState> closing;
    for (;;) {
        // Read before draining: if it is true, all the worker's messages are already in the queue
        // and this pass shows them. Read afterwards, it could hide messages put in between.
        const bool last_pass = worker_done.load();
        for (const run::RunMessage& message : queue.drain()) {
            if (const auto* state = message.as<run::StateMessage>()) {
                if (state->state == run::RunState::start)
                    printer.begin_run(document_count.load());
                else
                    closing = state->state;
            }
            printer.show(message);
        }
        // Tested after the whole batch, so messages that follow the closing state in it are still
        // shown.
        if (last_pass || closing)
            break;
        // Woken by the next message or the worker's end; no CPU is spent meanwhile.
        queue.wait();
    }
    // The closing state can arrive while the worker is still finishing, and the reports below need
    // its last entries.
    worker.join_all();

    // Written for a cancelled or broken run too: it says which documents are still to do.
    bool summary_written = true;
    if (options.summary) {
        if (const auto failure = summary.write(platform::from_utf8(*options.summary))) {
            err << "pixelsieve-cli: the summary was not written: " << *failure << "\n";
            summary_written = false;
        }
    }
    if (options.manifest) {
        if (const auto failure = manifest.write(platform::from_utf8(*options.manifest))) {
            err << "pixelsieve-cli: the manifest was not written: " << *failure << "\n";
            // The flag covers both files: losing either makes the exit status a failure.
            summary_written = false;
        }
    }
    // No closing state came, as when an exception ended the worker early.
    if (!closing) {
        err << "pixelsieve-cli: the run stopped: " << worker_trouble << "\n";
        return exit_document_failed;
    }
    // Comes before the failure count, so a cancelled run returns this status even if documents had
    // failed.
    if (closing == run::RunState::cancelled)
        return exit_cancelled;
    return failed_documents > 0 || !missing.empty() || !summary_written ? exit_document_failed
                                                                        : exit_success;
}

} // namespace pixelsieve::cli
