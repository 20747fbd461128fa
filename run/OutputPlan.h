#pragma once
// Where each document of a run writes, decided from the run's order before any document
// starts, so that the names are the same on any number of cores and with any number of jobs.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/OutputFolder.h"

namespace pixelsieve::run {

class OutputPlan {
  public:
    // Plans the documents among `files` that `handled` takes (the others write nothing).
    // Each gets stem + "media" in its output base folder (output_base_for), or when an earlier
    // document of the run writes that folder, the first of stem + "media_2", "media_3", ...
    // that none does. A document whose folder holds another document of the run is refused.
    // Folders are told apart as OutputConflicts' folder_key does. Never throws but for memory.
    OutputPlan(const std::vector<std::filesystem::path>& files, const std::string& output_option,
               const std::filesystem::path& custom_path,
               const std::function<bool(const std::filesystem::path&)>& handled);

    // The output folder of files[i]; empty for a file not handled.
    const std::filesystem::path& output_folder(std::size_t i) const { return folders_[i]; }
    // The document of the run that lies inside files[i]'s output folder, which is then not
    // replaced; empty: none.
    const std::filesystem::path& document_inside(std::size_t i) const { return inside_[i]; }
    // What the extractor of files[i] is given; it refers to this plan, which must outlive it.
    engine::OutputTarget target(std::size_t i) const;
    // True when `folder` is an output folder of the run. Safe from any thread.
    bool reserved(const std::filesystem::path& folder) const;

  private:
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> inside_;
    std::set<std::string> keys_; // of every planned output folder
};

} // namespace pixelsieve::run
