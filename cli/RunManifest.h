#pragma once
// The --manifest file: one JSON line per picture of the run, the documents in the run's order.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/PictureLedger.h"

namespace pixelsieve::cli {

class RunManifest {
  public:
    // The documents of the run, in its order.
    void set_documents(std::vector<std::filesystem::path> documents);
    // `document`'s pictures, as PictureHandling::on_pictures hears them. Safe from several
    // threads at once.
    void add(const std::filesystem::path& document, const std::filesystem::path& output_folder,
             const std::vector<engine::PictureRecord>& records);

    // The lines of every document heard of, in the run's order (run::manifest_lines).
    std::string json_lines() const;

    // Writes json_lines() to `file` through a temporary file beside it renamed over it.
    // Returns why that failed, or nothing.
    std::optional<std::string> write(const std::filesystem::path& file) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> documents_;
    std::map<std::filesystem::path, std::string> lines_;
};

} // namespace pixelsieve::cli
