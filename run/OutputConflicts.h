#pragma once
// Which documents of a run may not be handled at the same time: those that write or replace
// the same output folder, or one whose output folder holds the other document or its folder.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace pixelsieve::run {

// Where one document is read and written.
struct DocumentPlace {
    std::filesystem::path document;
    std::filesystem::path output_folder;
};

// For each place, the earlier places (by index, ascending) that must be done before it
// starts, so that handling the places in any order that keeps these waits touches the file
// system as handling them one after another would. Two places clash when their output folders
// are the same folder, or one's output folder holds the other's document or output folder.
// Paths are compared made absolute, with links resolved where they exist, and without regard
// to case where the file system ignores it. Of several earlier places with the same output
// folder only the latest is listed: it waits for the others itself. Never throws except
// std::bad_alloc.
std::vector<std::vector<std::size_t>> earlier_conflicts(const std::vector<DocumentPlace>& places);

} // namespace pixelsieve::run
