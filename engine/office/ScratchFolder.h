#pragma once
// The Office work folder: claimed fresh beside the output folder for one document, marked as
// this program's, removed when the document is done.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ProcessIdentity.h"

namespace pixelsieve::engine {

struct ScratchFolderClaim;

// The file in each work folder that says which process made it.
inline constexpr const char* work_folder_marker = ".pixelsieve-work";

// The marker's text for a work folder of `process`.
std::string work_folder_marker_text(const platform::ProcessIdentity& process);

// True when `folder` is a folder whose marker (a regular file, in the exact form
// work_folder_marker_text writes) names a process that has surely ended. Never throws.
bool is_abandoned_work_folder(const std::filesystem::path& folder);

// Owns one work folder: the folder and everything in it go with the owner.
class ScratchFolder {
  public:
    // Makes "作業中_" + stem in `base` (creating `base`), the stem shortened where the name would
    // pass the limit of one name, numbered ("_2", "_3", ...) past folders of that name, which
    // stay the user's, and past names `reserved` (may be empty) says the run writes. First
    // removes the folders of these names that an ended process of this program left. A file of
    // the plain name is a failure. The new folder holds the marker. Never throws.
    static ScratchFolderClaim
    claim(const std::filesystem::path& base, const std::string& stem,
          const std::function<bool(const std::filesystem::path&)>& reserved = {});

    // The names claim() tries, from `number` 1: `base` / ("作業中_" + stem), then with "_2",
    // "_3", ..., the stem shortened to fit.
    static std::filesystem::path name_for(const std::filesystem::path& base,
                                          const std::string& stem, int number);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    // Removes the folder unless remove() was called; a failure here goes unreported.
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }

    // Removes everything in the folder but its marker. Returns why it could not, or nothing.
    // Never throws.
    std::optional<std::string> empty();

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
