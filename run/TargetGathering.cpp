/*
 * Builds a run's document list from the paths handed over. sort_paths splits them into files and
 * folders, collect_documents walks each folder with search_folder, and remove_duplicates drops
 * repeats at the end. The extension list from get_allowed_extensions filters both the given files
 * and those found in folders. Order is kept at each step, and paths or folders that cannot be read
 * are passed over so the rest still go through.
 */
#include "run/TargetGathering.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "engine/FileNames.h"
#include "platform/FolderListing.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::run {

namespace {

// Expects text that is already lower case and compares plain suffixes, so a file named just ".pdf"
// matches too. An empty list matches nothing.
bool ends_with_any(const std::string& lower_text, const std::vector<std::string>& extensions)
{
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
        return lower_text.ends_with(extension);
    });
}

// Used for names found in folders only: sort_paths tests the extension alone, so a "~" file handed
// over directly is kept.
bool qualifies(const std::string& name, const std::vector<std::string>& extensions)
{
    // Office keeps "~$name" lock files beside open documents.
    return !name.starts_with('~') && ends_with_any(engine::to_lower(name), extensions);
}

FolderEntry::Kind kind_of(const std::filesystem::path& folder, const platform::ListedEntry& entry)
{
    namespace fs = std::filesystem;
    switch (entry.type) {
    // fs::status follows the link, so a link to a file counts as a file. A dangling link and a
    // link to a folder both become Other; the latter keeps search_folder from going round in a
    // loop of links.
    case fs::file_type::symlink: {
        std::error_code error;
        const fs::file_status target = fs::status(platform::long_path(folder / entry.name), error);
        return !error && fs::is_regular_file(target) ? FolderEntry::Kind::File
                                                     : FolderEntry::Kind::Other;
    }
    case fs::file_type::directory:
        return FolderEntry::Kind::Folder;
    case fs::file_type::regular:
        return FolderEntry::Kind::File;
    default:
        return FolderEntry::Kind::Other;
    }
}

} // namespace

std::vector<std::string> get_allowed_extensions(const EnabledKinds& enabled)
{
    std::vector<std::string> extensions;
    for (const DocumentKind& kind : document_kinds())
        if (enabled.has(kind.choice))
            extensions.emplace_back(kind.extension);
    return extensions;
}

SortedPaths sort_paths(const std::vector<std::filesystem::path>& paths,
                       const std::vector<std::string>& extensions)
{
    SortedPaths sorted;
    for (std::filesystem::path path : paths) {
        // Windows' own separators from here on, so that the log shows paths as Explorer
        // does, whether the chooser, a drop or a script gave "/" (nothing changes elsewhere).
        path.make_preferred();
        std::error_code error;
        // Links are followed here, so a linked folder given directly is searched, unlike one met
        // during the search.
        const auto status = std::filesystem::status(platform::long_path(path), error);
        if (error)
            continue;
        if (std::filesystem::is_regular_file(status)) {
            if (ends_with_any(engine::to_lower(platform::to_utf8(path)), extensions))
                sorted.files.push_back(path);
        } else if (std::filesystem::is_directory(status)) {
            sorted.folders.push_back(path);
        }
    }
    return sorted;
}

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder)
{
    // Not directory_iterator: on Windows it lists another folder past 260 characters.
    std::error_code error;
    const auto listed = platform::list_entries(folder, error);
    // A folder that cannot be listed gives nothing, while an empty one gives an empty list.
    if (!listed)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    for (const platform::ListedEntry& entry : *listed)
        entries.push_back({entry.name, kind_of(folder, entry)});
    // The file system's order varies between machines; runs should not.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        // Compares raw code units without regard to locale, so "B.pdf" comes before "a.pdf" on
        // every machine.
        return a.name.native() < b.name.native();
    });
    return entries;
}

std::vector<std::filesystem::path> search_folder(const std::filesystem::path& folder,
                                                 bool recursive,
                                                 const std::vector<std::string>& extensions,
                                                 const FolderLister& lister)
{
    std::vector<std::filesystem::path> found;
    // Depth first with an explicit stack, so a deep tree cannot exhaust the thread's stack.
    std::vector<std::filesystem::path> pending{folder};
    while (!pending.empty()) {
        const std::filesystem::path current = std::move(pending.back());
        pending.pop_back();
        const auto entries = lister(current);
        // One unreadable folder costs only its own subtree; the folders still pending are
        // searched.
        if (!entries)
            continue;
        std::vector<std::filesystem::path> below;
        for (const FolderEntry& entry : *entries) {
            if (entry.kind == FolderEntry::Kind::File &&
                qualifies(platform::to_utf8(entry.name), extensions))
                found.push_back(current / entry.name);
            else if (recursive && entry.kind == FolderEntry::Kind::Folder)
                below.push_back(current / entry.name);
        }
        // The stack is popped from its end, so sub-folders go on in reverse: for A and B, B is
        // pushed first and A is taken next. All of A's subtree is then done before B, which gives
        // the order a recursive walk would.
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()),
                       std::make_move_iterator(below.rend()));
    }
    return found;
}

std::vector<std::filesystem::path>
remove_duplicates(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::filesystem::path> unique;
    // Native texts, not path ==: that takes "a//b" for "a/b", and on Windows "a\b" too.
    std::unordered_set<std::filesystem::path::string_type> seen;
    // insert reports through `second` whether the text was new, so one call both tests and records
    // it: a, b, a gives a, b.
    for (const std::filesystem::path& path : paths)
        if (seen.insert(path.native()).second)
            unique.push_back(path);
    return unique;
}

std::vector<std::filesystem::path>
collect_documents(const SortedPaths& sorted, const std::vector<std::string>& extensions,
                  bool recursive, run::MessageQueue& message_queue, const FolderLister& lister)
{
    // Given files go first, so a file that was handed over and is found again in a folder keeps
    // its early place.
    std::vector<std::filesystem::path> documents = sorted.files;
    if (!sorted.folders.empty())
        message_queue.put(run::RunMessage::log("フォルダ内を検索中..."));
    for (const std::filesystem::path& folder : sorted.folders) {
        std::vector<std::filesystem::path> found =
            search_folder(folder, recursive, extensions, lister);
        documents.insert(documents.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
    }
    // Done over the joined list, since the same document can come from a given file, from a folder
    // and from that folder's parent.
    return remove_duplicates(documents);
}

} // namespace pixelsieve::run
