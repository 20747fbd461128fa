#include "run/OutputConflicts.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/FileNames.h"
#include "platform/ResolvedPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::run {

namespace fs = std::filesystem;

namespace {

// The key of a folder, every component resolved.
std::string resolved_key(const fs::path& path)
{
    // At any length, and the long form's key is the plain form's.
    const fs::path full = platform::resolved_path(path);
    std::string key;
    for (const fs::path& part : full) {
        const std::string text = platform::to_utf8(part);
        if (text.empty()) // a trailing separator
            continue;
        key += engine::name_key(text);
        key += '\0';
    }
    return key;
}

} // namespace

std::string FolderKeys::key(const fs::path& path)
{
    const fs::path whole = path.has_filename() ? path : path.parent_path(); // "a/b/" is "a/b"
    const fs::path name = whole.filename();
    if (name.empty() || name == "." || name == "..")
        return resolved_key(path);
    const fs::path parent = whole.has_parent_path() ? whole.parent_path() : fs::path(".");
    auto found = parents_.find(parent.native());
    if (found == parents_.end())
        found = parents_.emplace(parent.native(), resolved_key(parent)).first;
    std::string key = found->second;
    key += engine::name_key(platform::to_utf8(name));
    key += '\0';
    return key;
}

std::string folder_key(const fs::path& path)
{
    return FolderKeys().key(path);
}

std::vector<std::vector<std::size_t>> earlier_conflicts(const std::vector<DocumentPlace>& places)
{
    const std::size_t n = places.size();
    std::vector<std::string> documents(n);
    std::vector<std::string> outputs(n);
    std::vector<std::vector<std::string>> work_folders(n);
    FolderKeys keys;
    for (std::size_t i = 0; i < n; ++i) {
        documents[i] = keys.key(places[i].document);
        outputs[i] = keys.key(places[i].output_folder);
        for (const fs::path& folder : places[i].work_folders)
            work_folders[i].push_back(keys.key(folder));
    }
    // (written folder, place) sorted: the writers of one folder side by side, ascending. A
    // work folder counts as written: a document that writes it makes or removes it.
    std::vector<std::pair<std::string_view, std::size_t>> writers;
    writers.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        writers.emplace_back(outputs[i], i);
        for (const std::string& folder : work_folders[i])
            writers.emplace_back(folder, i);
    }
    std::sort(writers.begin(), writers.end());

    std::vector<std::vector<std::size_t>> waits(n);
    // Place `i` lies at or below the output folder `folder`: it clashes with the writers of
    // that folder. Of the earlier ones the latest is enough, of the later ones the first; the
    // later writers of one's own folder wait through their own chain.
    auto clash_below = [&](std::size_t i, std::string_view folder, bool own_folder) {
        const auto first = std::lower_bound(writers.begin(), writers.end(),
                                            std::pair<std::string_view, std::size_t>(folder, 0));
        auto end = first;
        while (end != writers.end() && end->first == folder)
            ++end;
        if (first == end)
            return;
        const auto at = std::lower_bound(first, end, std::pair(folder, i));
        if (at != first)
            waits[i].push_back(std::prev(at)->second);
        auto later = at;
        if (later != end && later->second == i)
            ++later;
        if (!own_folder && later != end)
            waits[later->second].push_back(i);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view document = documents[i];
        const std::string_view output = outputs[i];
        // Every folder above the document, then the output folder and every folder above it.
        for (std::size_t end = document.find('\0'); end + 1 < document.size();
             end = document.find('\0', end + 1))
            clash_below(i, document.substr(0, end + 1), false);
        for (std::size_t end = output.find('\0'); end != std::string_view::npos;
             end = output.find('\0', end + 1))
            clash_below(i, output.substr(0, end + 1), end + 1 == output.size());
        // The work folder lies beside the output folder: only the folder itself is new.
        for (const std::string& folder : work_folders[i])
            clash_below(i, folder, true);
    }
    for (std::vector<std::size_t>& list : waits) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return waits;
}

} // namespace pixelsieve::run
