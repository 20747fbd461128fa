/*
 * Gathers each document's manifest text from the worker threads and joins the texts in the run's
 * order, whatever order they arrived in, with one mutex guarding both the order and the texts.
 */
#include "cli/RunManifest.h"

#include "cli/RunFile.h"
#include "platform/Utf8Path.h"
#include "run/PictureManifest.h"

namespace pixelsieve::cli {

namespace fs = std::filesystem;

void RunManifest::set_documents(std::vector<fs::path> documents)
{
    std::lock_guard lock(mutex_);
    documents_ = std::move(documents);
}

void RunManifest::add(const fs::path& document, const fs::path& output_folder,
                      const std::vector<engine::PictureRecord>& records)
{
    // Formatted before the lock is taken, so threads wait for each other only while storing.
    std::string lines = run::manifest_lines(document, output_folder, records);
    std::lock_guard lock(mutex_);
    // A second report for the same document replaces the first.
    lines_.insert_or_assign(document, std::move(lines));
}

std::string RunManifest::json_lines() const
{
    std::lock_guard lock(mutex_);
    std::string all;
    for (const fs::path& document : documents_)
        if (const auto found = lines_.find(document); found != lines_.end())
            all += found->second;
    return all;
}

std::optional<std::string> RunManifest::write(const fs::path& file) const
{
    return save_run_file(file, [this] { return json_lines(); });
}

} // namespace pixelsieve::cli
