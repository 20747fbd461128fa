#include "run/OutputConflicts.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>

#include "engine/FileNames.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::run {

namespace fs = std::filesystem;

namespace {

// The components of `path` as the file system tells folders apart.
std::vector<std::string> components(const fs::path& path)
{
    std::error_code error;
    fs::path full = fs::weakly_canonical(path, error);
    if (error) {
        error.clear();
        full = fs::absolute(path, error).lexically_normal();
        if (error)
            full = path.lexically_normal();
    }
    std::vector<std::string> parts;
    for (const fs::path& part : full) {
        const std::string text = platform::to_utf8(part);
        if (!text.empty()) // a trailing separator
            parts.push_back(engine::name_key(text));
    }
    return parts;
}

// The folder made of the first `count` components, as one map key.
std::string key_of(const std::vector<std::string>& parts, std::size_t count)
{
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        key += parts[i];
        key += '\0'; // no component holds it
    }
    return key;
}

} // namespace

std::vector<std::vector<std::size_t>> earlier_conflicts(const std::vector<DocumentPlace>& places)
{
    const std::size_t n = places.size();
    std::vector<std::vector<std::string>> documents(n);
    std::vector<std::vector<std::string>> outputs(n);
    // Output folder -> the places that write it, ascending.
    std::unordered_map<std::string, std::vector<std::size_t>> writers;
    for (std::size_t i = 0; i < n; ++i) {
        documents[i] = components(places[i].document);
        outputs[i] = components(places[i].output_folder);
        writers[key_of(outputs[i], outputs[i].size())].push_back(i);
    }

    std::vector<std::vector<std::size_t>> waits(n);
    // Place `i` lies at or below the output folder `key`: it clashes with the writers of that
    // folder. Of the earlier ones the latest is enough, of the later ones the first.
    auto clash_below = [&](std::size_t i, const std::string& key, bool same_folder) {
        const auto found = writers.find(key);
        if (found == writers.end())
            return;
        const std::vector<std::size_t>& list = found->second;
        const auto at = std::lower_bound(list.begin(), list.end(), i);
        if (at != list.begin())
            waits[i].push_back(*std::prev(at));
        auto later = at;
        if (later != list.end() && *later == i)
            ++later;
        // The later writers of one's own folder wait through their own chain.
        if (!same_folder && later != list.end())
            waits[*later].push_back(i);
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t count = 1; count < documents[i].size(); ++count)
            clash_below(i, key_of(documents[i], count), false);
        for (std::size_t count = 1; count <= outputs[i].size(); ++count)
            clash_below(i, key_of(outputs[i], count), count == outputs[i].size());
    }
    for (std::vector<std::size_t>& list : waits) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return waits;
}

} // namespace pixelsieve::run
