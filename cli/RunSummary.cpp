/*
 * Wraps an extractor so that each document's log lines and file count are kept, then joins them
 * with the outcome reported for that document. The data moves in two steps: the wrapped extractor
 * files it in handled_, and add_outcome() takes it from there into outcomes_. json_lines() walks
 * the missing paths and then the run's documents, so the order of the output does not depend on
 * which thread finished first. One mutex guards all of these containers.
 */
#include "cli/RunSummary.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/RunFile.h"
#include "platform/FolderListing.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::cli {

namespace fs = std::filesystem;
using engine::ExtractionResult;

namespace {

// Walks the tree with its own stack of folders still to list. A folder that can't be listed counts
// as empty, so the total may be low but the walk goes on.
std::size_t count_files(const fs::path& folder)
{
    // Not recursive_directory_iterator: on Windows it lists another folder past 260 characters.
    std::size_t files = 0;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        // Moved out and popped before the listing is used: the push_back below may reallocate
        // `pending`, which would leave a reference to its last element dangling.
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        const std::vector<platform::ListedEntry> entries =
            platform::list_entries(current, error).value_or(std::vector<platform::ListedEntry>{});
        for (const platform::ListedEntry& entry : entries) {
            if (entry.type == fs::file_type::regular)
                ++files;
            else if (entry.type == fs::file_type::directory)
                pending.push_back(current / entry.name);
        }
    }
    return files;
}

const char* outcome_name(ExtractionResult::Kind kind)
{
    switch (kind) {
    case ExtractionResult::Kind::OutputFolder:
        return "output_folder";
    case ExtractionResult::Kind::NoMedia:
        return "no_media";
    case ExtractionResult::Kind::Failure:
        return "failure";
    }
    return "failure";
}

} // namespace

// The returned extractor keeps a pointer to this summary, which must therefore outlive it.
run::Extractor RunSummary::recording(run::Extractor extractor)
{
    return [this, extractor = std::move(extractor)](
               const fs::path& document, const engine::OutputTarget& target,
               engine::ConversionFormat format, run::MessageQueue& queue, int threads) {
        // A queue of its own for each call, so that the lines of documents running at the same
        // time can't mix. The messages reach `queue` together, in their order, when the extractor
        // ends.
        run::MessageQueue own;
        Handled handled;
        // Its lines still reach `queue` if it throws.
        struct Forward {
            run::MessageQueue& from;
            run::MessageQueue& to;
            Handled& handled;
            ~Forward()
            {
                for (run::RunMessage& message : from.drain()) {
                    if (const auto* log = message.as<run::LogMessage>()) {
                        // Drops the five characters of the list marker: "  -> a.wmf: damaged" is
                        // kept as "a.wmf: damaged". The text is copied here because the message
                        // itself is moved on just below.
                        const std::string& line = log->line;
                        handled.lines.push_back(line.starts_with("  -> ") ? line.substr(5) : line);
                    }
                    to.put(std::move(message));
                }
            }
        };
        std::optional<ExtractionResult> result;
        {
            // The inner block ends Forward's life before `handled` is moved into the map; without
            // it the lines would be added too late.
            Forward forward{own, queue, handled};
            result = extractor(document, target, format, own, threads);
        }
        if (result->is_output_folder())
            handled.files = count_files(result->folder());
        // Locked only now, so extraction and counting run in parallel.
        std::lock_guard lock(mutex_);
        handled_[document] = std::move(handled);
        return *result;
    };
}

void RunSummary::set_documents(std::vector<fs::path> documents)
{
    std::lock_guard lock(mutex_);
    documents_ = std::move(documents);
}

void RunSummary::set_missing(std::vector<fs::path> paths)
{
    std::lock_guard lock(mutex_);
    missing_ = std::move(paths);
}

// Expects the wrapped extractor to have returned for this document; otherwise the entry has no
// lines and a file count of 0. The kept data is removed from handled_, so a later run of the same
// document can't pick up old lines.
void RunSummary::add_outcome(const fs::path& document, const ExtractionResult& result)
{
    std::lock_guard lock(mutex_);
    Entry entry{result, {}};
    if (const auto found = handled_.find(document); found != handled_.end()) {
        entry.handled = std::move(found->second);
        handled_.erase(found);
    }
    outcomes_.insert_or_assign(document, std::move(entry));
}

std::string RunSummary::json_lines() const
{
    std::lock_guard lock(mutex_);
    std::string lines;
    for (const fs::path& path : missing_) {
        nlohmann::ordered_json object;
        object["path"] = platform::to_utf8(path);
        object["outcome"] = "failure";
        object["output_folder"] = nullptr;
        object["files"] = 0;
        object["failures"] = nlohmann::ordered_json::array({"no such file or folder"});
        lines += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        lines += '\n';
    }
    for (const fs::path& document : documents_) {
        nlohmann::ordered_json object;
        object["path"] = platform::to_utf8(document);
        const auto found = outcomes_.find(document);
        if (found == outcomes_.end() || !found->second.result) {
            object["outcome"] = "not_run";
            object["output_folder"] = nullptr;
            object["files"] = 0;
            object["failures"] = nlohmann::ordered_json::array();
        } else {
            const ExtractionResult& result = *found->second.result;
            object["outcome"] = outcome_name(result.kind());
            if (result.is_output_folder())
                object["output_folder"] = platform::to_utf8(result.folder());
            else
                object["output_folder"] = nullptr;
            object["files"] = found->second.handled.files;
            // The vector becomes a JSON array, [] when empty, so the failure text can be appended
            // after the conversion lines.
            nlohmann::ordered_json failures = found->second.handled.lines;
            if (result.is_failure())
                failures.push_back(result.failure_text());
            object["failures"] = std::move(failures);
        }
        // File names on Linux may hold any bytes.
        lines += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        lines += '\n';
    }
    return lines;
}

std::optional<std::string> RunSummary::write(const fs::path& file) const
{
    return save_run_file(file, [this] { return json_lines(); });
}

} // namespace pixelsieve::cli
