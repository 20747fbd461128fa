/*
 * Claims a newly created work folder under the base path and ties its deletion to the life of the
 * object returned. An empty path_ means nothing is owned. The owner calls remove() to learn
 * whether deletion failed; the destructor covers the exits that skip it, silently.
 */
#include "engine/office/ScratchFolder.h"

#include <system_error>
#include <utility>

#include "platform/FileNameLimit.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

// How many numbered work folder names are tried beside folders of the user's.
constexpr int kMostWorkFolders = 100;

std::string describe(const std::string& what, const fs::path& path, const std::error_code& error)
{
    return what + ": " + platform::to_utf8(path) + " (" + error.message() + ")";
}

ScratchFolderClaim failed(std::string reason)
{
    return {std::nullopt, std::move(reason)};
}

} // namespace

ScratchFolderClaim ScratchFolder::claim(const fs::path& base, const std::string& stem)
{
    try {
        const std::string prefix = "作業中_";
        std::error_code error;
        // Empty for a document named relative to the working folder.
        if (!base.empty())
            fs::create_directories(base, error);
        if (error)
            return failed(describe("作業フォルダを作成できません", base, error));
        // For the stem "report" the names run 作業中_report, 作業中_report_2, up to 作業中_report_100.
        for (int number = 1; number <= kMostWorkFolders; ++number) {
            const std::string suffix = number == 1 ? "" : "_" + std::to_string(number);
            std::string name = prefix + stem + suffix;
            // Only the stem is cut: losing the number would make successive tries ask for the same
            // name.
            if (!platform::name_fits(name))
                name = prefix +
                       platform::cut_to_fit(stem, platform::name_limit -
                                                      platform::name_length(prefix) -
                                                      platform::name_length(suffix)) +
                       suffix;
            const fs::path candidate = base / platform::from_utf8(name);
            // The link itself is looked at, not its target, so a link to a folder doesn't count as
            // a folder.
            const fs::file_type type = fs::symlink_status(candidate, error).type();
            if (type == fs::file_type::directory)
                continue;
            if (type != fs::file_type::not_found) {
                // A non-folder ends the claim only under the plain name; under a numbered name it
                // is passed over.
                if (number == 1)
                    return failed("作業フォルダの場所にフォルダではないものがあります: " +
                                  platform::to_utf8(candidate));
                continue;
            }
            // False without an error means the folder appeared since the check, so the next number
            // is tried. Only a folder created here is returned, which keeps remove_all away from
            // folders that already existed.
            if (fs::create_directory(candidate, error))
                return {ScratchFolder(candidate), {}};
            if (error && error != std::errc::file_exists)
                return failed(describe("作業フォルダを作成できません", candidate, error));
        }
        return failed("作業フォルダに使える名前がありません: " +
                      platform::to_utf8(base / platform::from_utf8(prefix + stem)));
    } catch (const std::exception& exception) {
        return failed(exception.what());
    }
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_))
{
    // A moved-from path has unspecified contents; left uncleared, its destructor could delete the
    // folder the new owner holds.
    other.path_.clear();
}

ScratchFolder::~ScratchFolder()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::optional<std::string> ScratchFolder::remove()
{
    // Ownership is dropped before deleting, so the destructor doesn't try again, even after a
    // failure reported here.
    const fs::path folder = std::exchange(path_, fs::path());
    if (folder.empty())
        return std::nullopt;
    std::error_code error;
    if (fs::symlink_status(folder, error).type() == fs::file_type::not_found || error)
        return std::nullopt;
    fs::remove_all(folder, error);
    if (error)
        return describe("作業フォルダを削除できません", folder, error);
    return std::nullopt;
}

} // namespace pixelsieve::engine
