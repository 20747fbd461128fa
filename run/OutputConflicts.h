#pragma once
// Which documents of a run may not be handled at the same time: those that write or replace
// the same output folder, or one whose output folder holds the other document or its folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace pixelsieve::run {

// Where one document is read and written.
struct DocumentPlace {
    std::filesystem::path document;
    std::filesystem::path output_folder;
    // The work folders it may write first: the plain name, and numbered ones that are output
    // folders of the run (a work folder that takes no heed of those could take one); may be
    // empty.
    std::vector<std::filesystem::path> work_folders = {};
};

// `path` as the file system tells folders apart: made absolute, links above its last
// component resolved where they exist (a link itself is what a removal would take),
// case-folded where the file system ignores case, each component followed by a NUL, so that a
// folder's key begins every key below it. Never throws but for memory.
std::string folder_key(const std::filesystem::path& path);

// folder_key for many paths, each parent folder resolved once.
class FolderKeys {
  public:
    std::string key(const std::filesystem::path& path);

  private:
    std::unordered_map<std::filesystem::path::string_type, std::string> parents_;
};

// For each place, the earlier places (by index, ascending) that must be done before it
// starts, so that handling the places in any order that keeps these waits touches the file
// system as handling them one after another would. Two places clash when the folders they
// write (output and work folders) are the same folder, or one such folder holds the other's
// document or folders.
// Paths are compared made absolute, with links resolved where they exist, and without regard
// to case where the file system ignores it. Of several earlier places with the same output
// folder only the latest is listed: it waits for the others itself. Never throws except
// std::bad_alloc.
std::vector<std::vector<std::size_t>> earlier_conflicts(const std::vector<DocumentPlace>& places);

} // namespace pixelsieve::run
