#pragma once
// The --summary file: one JSON object per document of a run, so that a scheduler can tell
// which documents to run again.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ExtractionResult.h"
#include "run/ProcessingThread.h"

namespace pixelsieve::cli {

class RunSummary {
  public:
    // `extractor`, which also keeps, for the summary, the lines it posts (its failed
    // conversions) and the number of files its output folder holds right after it. Safe to
    // call from several threads at once, for different documents.
    run::Extractor recording(run::Extractor extractor);

    // The documents of the run, in its order; those without an outcome are "not_run".
    void set_documents(std::vector<std::filesystem::path> documents);
    // The given paths that name nothing: listed first, each a "failure" saying so.
    void set_missing(std::vector<std::filesystem::path> paths);
    // The outcome of `document`, as extractors.on_outcome hears it.
    void add_outcome(const std::filesystem::path& document, const engine::ExtractionResult& result);

    // One line per missing path, then per document in the run's order, each a JSON object
    // {"path", "outcome" ("output_folder", "no_media", "failure" or "not_run"),
    // "output_folder" (or null), "files", "failures" (texts)}, each ended by a line feed.
    std::string json_lines() const;

    // Writes json_lines() to `file` through a temporary file beside it renamed over it.
    // Returns why that failed, or nothing.
    std::optional<std::string> write(const std::filesystem::path& file) const;

  private:
    struct Handled {
        std::vector<std::string> lines;
        std::size_t files = 0;
    };
    struct Entry {
        std::optional<engine::ExtractionResult> result;
        Handled handled;
    };

    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> documents_;
    std::vector<std::filesystem::path> missing_;
    std::map<std::filesystem::path, Handled> handled_; // by the extractor, not yet reported
    std::map<std::filesystem::path, Entry> outcomes_;
};

} // namespace pixelsieve::cli
