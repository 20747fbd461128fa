/*
 * Gives every handled document its output folder name up front, then notes which folders hold
 * another document of the run. The constructor does all the deciding; afterwards the plan is only
 * read. It stores a number for each file and rebuilds the path from it on demand, and it finds a
 * folder's writer by the hash of its key, checking the rebuilt path because two keys may share a
 * hash.
 */
#include "run/OutputPlan.h"

#include <string_view>
#include <utility>

#include "engine/FileNames.h"
#include "platform/Utf8Path.h"
#include "run/OutputConflicts.h"
#include "run/ProcessingThread.h"

namespace pixelsieve::run {

namespace fs = std::filesystem;

namespace {

std::size_t hash_of(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

} // namespace

OutputPlan::OutputPlan(const std::vector<fs::path>& files, OutputPlace place, fs::path custom_path,
                       const std::function<bool(const fs::path&)>& handled)
    : files_(files), place_(place), custom_path_(std::move(custom_path)), numbers_(files.size(), 0)
{
    FolderKeys keys;
    const auto key_of = [&keys](const fs::path& path) { return keys.key(path); };
    // The next number to try for a folder name already taken (by its key's hash).
    std::unordered_map<std::size_t, std::uint32_t> next_number;
    // List order settles who gets the plain name. Each file's number and writer entry are stored
    // before the next file is tried, since writes() rebuilds earlier folders from both.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!handled(files[i]))
            continue;
        std::uint32_t number = 1;
        std::string key = key_of(folder_numbered(i, 1));
        const std::size_t plain = hash_of(key);
        if (writes(key, key_of)) {
            // Remembers where the search ended for this plain name, so many equal stems don't each
            // count up from 2. With three documents of stem "a" in one base, the first keeps
            // number 1, the second takes 2 and stores 3, and the third starts at 3.
            auto [at, fresh] = next_number.try_emplace(plain, 2);
            for (number = at->second; writes(key = key_of(folder_numbered(i, number)), key_of);)
                ++number;
            at->second = number + 1;
        }
        numbers_[i] = number;
        writers_.emplace(hash_of(key), static_cast<std::uint32_t>(i));
    }
    // Every folder above each document that is an output folder of the run holds it.
    for (std::size_t j = 0; j < files.size(); ++j) {
        if (numbers_[j] == 0)
            continue;
        const std::string key = key_of(files[j]);
        // Tests each proper prefix of the key that ends in a NUL: for a, b, c.pdf these are the
        // folders a and a/b. The document's own full key is left out.
        for (std::size_t end = key.find('\0'); end + 1 < key.size();
             end = key.find('\0', end + 1)) {
            const std::string_view folder = std::string_view(key).substr(0, end + 1);
            const auto [first, last] = writers_.equal_range(hash_of(folder));
            for (auto at = first; at != last; ++at) {
                const std::uint32_t i = at->second;
                // The document in its own old folder is the extractor's to refuse.
                if (i != j && key_of(output_folder(i)) == folder)
                    inside_.try_emplace(i, static_cast<std::uint32_t>(j));
            }
        }
    }
}

fs::path OutputPlan::folder_numbered(std::size_t i, std::uint32_t number) const
{
    const fs::path base = output_base_for(files_[i], place_, custom_path_);
    if (number == 1)
        return engine::output_folder_for(base, files_[i]);
    return base / platform::from_utf8(engine::stem(engine::file_name_utf8(files_[i])) + "media_" +
                                      std::to_string(number));
}

bool OutputPlan::writes(const std::string& key,
                        const std::function<std::string(const fs::path&)>& key_of) const
{
    const auto [first, last] = writers_.equal_range(hash_of(key));
    for (auto at = first; at != last; ++at)
        if (key_of(output_folder(at->second)) == key)
            return true;
    return false;
}

fs::path OutputPlan::output_folder(std::size_t i) const
{
    return numbers_[i] == 0 ? fs::path() : folder_numbered(i, numbers_[i]);
}

// When several documents lie inside the folder, this is the earliest in the run's list, as
// try_emplace keeps the first one found.
fs::path OutputPlan::document_inside(std::size_t i) const
{
    const auto found = inside_.find(static_cast<std::uint32_t>(i));
    return found == inside_.end() ? fs::path() : files_[found->second];
}

engine::OutputTarget OutputPlan::target(std::size_t i) const
{
    return {output_folder(i), [this](const fs::path& folder) { return reserved(folder); }};
}

bool OutputPlan::writes(const std::string& key, FolderKeys& keys) const
{
    return writes(key, [&keys](const fs::path& path) { return keys.key(path); });
}

// Makes its keys with folder_key instead of a FolderKeys member, whose cache would change with
// each call and so could not be shared between threads.
bool OutputPlan::reserved(const fs::path& folder) const
{
    return writes(folder_key(folder), [](const fs::path& path) { return folder_key(path); });
}

} // namespace pixelsieve::run
