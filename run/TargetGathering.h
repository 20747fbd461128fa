#pragma once
// Turning the paths a user hands over into the document list of one run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/DocumentKinds.h"
#include "run/MessageQueue.h"

namespace pixelsieve::run {

// The extensions of the enabled document kinds, lower case, in the table's order (".docx",
// ".xlsx", ".pptx" (office), ".pdf", ".ai", then the other documents); empty when no kind is
// enabled.
std::vector<std::string> get_allowed_extensions(const EnabledKinds& enabled);

// The given paths, each list in the given order.
struct SortedPaths {
    // Existing files whose lower-cased UTF-8 text ends in an extension.
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders; // existing folders
    bool empty() const { return files.empty() && folders.empty(); }
};

// Sorts `paths` into files of the enabled kinds and folders, each with the platform's preferred
// separators; every other path (another kind, nothing at all) is dropped without a word.
SortedPaths sort_paths(const std::vector<std::filesystem::path>& paths,
                       const std::vector<std::string>& extensions);

// One entry of a folder listing.
struct FolderEntry {
    enum class Kind { File, Folder, Other }; // a link to a folder is Other: never followed
    std::filesystem::path name;
    Kind kind;
};

// The entries of `folder`, or nothing when it cannot be listed (in full).
using FolderLister =
    std::function<std::optional<std::vector<FolderEntry>>(const std::filesystem::path&)>;

// The file system's listing of `folder`, sorted by name; links are classified by their target,
// except that a link to a folder is Other. Nothing when the folder cannot be listed.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// The documents found in `folder`, each `folder` / its names: the qualifying files directly in
// it, and with `recursive` those of every folder below, top down, each folder's files before its
// sub-folders. A name qualifies when, lower-cased, it ends in an extension and does not begin
// with "~". Folders that cannot be listed add nothing.
std::vector<std::filesystem::path> search_folder(const std::filesystem::path& folder,
                                                 bool recursive,
                                                 const std::vector<std::string>& extensions,
                                                 const FolderLister& lister = list_folder);

// `paths` with later copies of an equal text removed; the first of each stays in place. Paths
// written differently ("a//b", "a/./b", another case) are different paths here.
std::vector<std::filesystem::path>
remove_duplicates(const std::vector<std::filesystem::path>& paths);

// The document list of a run: the given files, then the documents of each folder in order,
// duplicates removed. Posts ("log", "フォルダ内を検索中...") first when there are folders.
std::vector<std::filesystem::path> collect_documents(const SortedPaths& sorted,
                                                     const std::vector<std::string>& extensions,
                                                     bool recursive,
                                                     run::MessageQueue& message_queue,
                                                     const FolderLister& lister = list_folder);

} // namespace pixelsieve::run
