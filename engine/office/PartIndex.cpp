/*
 * Maps the path of each file entry to its index, so that a lookup needs no walk over the entries.
 * Building and finding share one key function, and the case rule is fixed at construction, so both
 * sides always compare alike.
 */
#include "engine/office/PartIndex.h"

#include "engine/FileNames.h"
#include "engine/office/EntryNames.h"

namespace pixelsieve::engine::office {

PartIndex::PartIndex(const std::vector<PlannedEntry>& entries, bool ignore_case)
    : ignore_case_(ignore_case)
{
    for (const auto& entry : entries)
        if (!entry.is_folder && !entry.components.empty())
            last_of_key_[key(entry.components)] = entry.index;
}

std::string PartIndex::key(const std::vector<std::string>& components) const
{
    if (!ignore_case_)
        return key_of(components);
    std::string key;
    for (const auto& component : components) {
        // The slash closing each component keeps {"ab", "c"} ("ab/c/") apart from {"a", "bc"}
        // ("a/bc/").
        key += to_lower(component);
        key += '/';
    }
    return key;
}

std::optional<std::uint64_t> PartIndex::find(const std::vector<std::string>& components) const
{
    std::string joined;
    for (const auto& component : components) {
        if (!joined.empty())
            joined += '/';
        joined += component;
    }
    // Sanitised as one joined name, because a raw component could otherwise miss an entry whose
    // own name was changed.
    const std::vector<std::string> safe = sanitise_entry_name(joined);
    if (safe.empty())
        return std::nullopt;
    const auto found = last_of_key_.find(key(safe));
    if (found == last_of_key_.end())
        return std::nullopt;
    return found->second;
}

} // namespace pixelsieve::engine::office
