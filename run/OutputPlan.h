#pragma once
// Where each document of a run writes, decided from the run's order before any document
// starts, so that the names are the same on any number of cores and with any number of jobs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/OutputFolder.h"
#include "run/OutputConflicts.h"
#include "run/OutputPlace.h"

namespace pixelsieve::run {

class OutputPlan {
  public:
    // Plans the documents among `files` (which must outlive the plan) that `handled` takes;
    // the others write nothing. Each gets stem + "media" in its output base folder
    // (output_base_for), or when an earlier document of the run writes that folder, the first
    // of stem + "media_2", "media_3", ... that none does. A document whose folder holds another
    // document of the run is refused. Folders are told apart as folder_key does. Keeps a few
    // bytes a document. Never throws but for memory.
    OutputPlan(const std::vector<std::filesystem::path>& files, OutputPlace place,
               std::filesystem::path custom_path,
               const std::function<bool(const std::filesystem::path&)>& handled);

    // The output folder of files[i]; empty for a file not handled.
    std::filesystem::path output_folder(std::size_t i) const;
    // The document of the run that lies inside files[i]'s output folder, which is then not
    // replaced; empty: none.
    std::filesystem::path document_inside(std::size_t i) const;
    // What the extractor of files[i] is given; it refers to this plan, which must outlive it.
    engine::OutputTarget target(std::size_t i) const;
    // True when `folder` is an output folder of the run. Safe from any thread.
    bool reserved(const std::filesystem::path& folder) const;
    // reserved() for a folder's key, made by `keys`.
    bool writes(const std::string& key, FolderKeys& keys) const;

  private:
    std::filesystem::path folder_numbered(std::size_t i, std::uint32_t number) const;
    // Whether an output folder has `key`; `key_of` gives a path's key.
    bool writes(const std::string& key,
                const std::function<std::string(const std::filesystem::path&)>& key_of) const;

    const std::vector<std::filesystem::path>& files_;
    const OutputPlace place_;
    const std::filesystem::path custom_path_;
    // 0: not handled; 1: stem + "media"; n: stem + "media_n".
    std::vector<std::uint32_t> numbers_;
    // Hash of an output folder's key -> the document that writes it (hashes, not the keys,
    // so that a long run keeps little; a hit is checked against the key itself).
    std::unordered_multimap<std::size_t, std::uint32_t> writers_;
    std::unordered_map<std::uint32_t, std::uint32_t> inside_; // document -> one inside its folder
};

} // namespace pixelsieve::run
