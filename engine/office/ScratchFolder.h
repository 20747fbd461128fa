#pragma once
// The Office work folder: claimed fresh beside the output folder for one document, removed
// when the document is done.

#include <filesystem>
#include <optional>
#include <string>

namespace pixelsieve::engine {

struct ScratchFolderClaim;

// Owns one work folder: the folder and everything in it go with the owner.
class ScratchFolder {
  public:
    // Makes "作業中_" + stem in `base` (creating `base`), the stem shortened where the name would
    // pass the limit of one name, numbered ("_2", "_3", ...) past folders of that name, which
    // stay the user's. A file of the plain name is a failure. Never throws.
    static ScratchFolderClaim claim(const std::filesystem::path& base, const std::string& stem);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    // Removes the folder unless remove() was called; a failure here goes unreported.
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }

    // Removes the folder with everything in it, once; a folder already gone is no failure.
    // Returns why it could not be removed, or nothing. Never throws.
    std::optional<std::string> remove();

  private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_; // empty once removed or moved from
};

// What ScratchFolder::claim gives: the folder, or why there is none.
struct ScratchFolderClaim {
    std::optional<ScratchFolder> folder;
    std::string failure; // set when folder is empty
};

} // namespace pixelsieve::engine
