#pragma once
// The file entries of a package by part name, looked up in one step however many names a
// package's relationships or manifest give.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/office/EntryPlan.h"

namespace pixelsieve::engine::office {

class PartIndex {
  public:
    // Indexes the file entries of `entries` (the last of a name wins), comparing names as the
    // file system compares them or, with `ignore_case`, ignoring ASCII case as OPC does.
    PartIndex(const std::vector<PlannedEntry>& entries, bool ignore_case);

    // The entry whose components are `components` once made safe as entry names are;
    // nothing when none. Never throws except std::bad_alloc.
    std::optional<std::uint64_t> find(const std::vector<std::string>& components) const;

  private:
    std::string key(const std::vector<std::string>& components) const;

    bool ignore_case_;
    std::unordered_map<std::string, std::uint64_t> last_of_key_;
};

} // namespace pixelsieve::engine::office
