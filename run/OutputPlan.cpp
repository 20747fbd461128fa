#include "run/OutputPlan.h"

#include <algorithm>
#include <string_view>

#include "engine/FileNames.h"
#include "platform/Utf8Path.h"
#include "run/OutputConflicts.h"
#include "run/ProcessingThread.h"

namespace pixelsieve::run {

namespace fs = std::filesystem;

OutputPlan::OutputPlan(const std::vector<fs::path>& files, const std::string& output_option,
                       const fs::path& custom_path,
                       const std::function<bool(const fs::path&)>& handled)
    : folders_(files.size()), inside_(files.size())
{
    std::vector<std::pair<std::string, std::size_t>> documents; // (key, index), sorted
    std::vector<std::string> folder_keys(files.size());
    FolderKeys keys;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!handled(files[i]))
            continue;
        documents.emplace_back(keys.key(files[i]), i);
        const fs::path base = output_base_for(files[i], output_option, custom_path);
        const std::string stem = engine::stem(engine::file_name_utf8(files[i]));
        fs::path folder = engine::output_folder_for(base, files[i]);
        std::string key = keys.key(folder);
        for (int number = 2; keys_.count(key); ++number) {
            folder = base / platform::from_utf8(stem + "media_" + std::to_string(number));
            key = keys.key(folder);
        }
        keys_.insert(key);
        folders_[i] = std::move(folder);
        folder_keys[i] = std::move(key);
    }
    std::sort(documents.begin(), documents.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (folders_[i].empty())
            continue;
        // A folder's key begins the key of everything inside it.
        const std::string& key = folder_keys[i];
        for (auto at = std::lower_bound(documents.begin(), documents.end(),
                                        std::pair<std::string, std::size_t>(key, 0));
             at != documents.end() && std::string_view(at->first).starts_with(key); ++at) {
            // The document in its own old folder is the extractor's to refuse.
            if (at->second != i) {
                inside_[i] = files[at->second];
                break;
            }
        }
    }
}

engine::OutputTarget OutputPlan::target(std::size_t i) const
{
    return {folders_[i], [this](const fs::path& folder) { return reserved(folder); }};
}

bool OutputPlan::reserved(const fs::path& folder) const
{
    return keys_.count(folder_key(folder)) > 0;
}

} // namespace pixelsieve::run
