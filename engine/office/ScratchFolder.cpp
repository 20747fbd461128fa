/*
 * Gives one document a work folder of its own and takes it away again. A claim first clears the
 * leftovers of ended processes, then creates the first free numbered name and writes a marker
 * naming the running process into it. A later claim parses that marker to decide whether a folder
 * may be deleted. The path held by the object is the record of ownership: moving from it or
 * calling remove() clears the path, and the destructor deletes the folder it still names.
 */
#include "engine/office/ScratchFolder.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/FileNameLimit.h"
#include "platform/FolderListing.h"
#include "platform/LongPath.h"
#include "platform/NewFile.h"
#include "platform/TreeRemoval.h"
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

// The first line of a marker, shared by the writing and the parsing side. Folders marked with a
// different title are taken for the user's and stay.
constexpr const char* kMarkerTitle = "Pixelsieve work folder";

// Twenty digits is the length of the largest 64-bit number, 18446744073709551615. A larger number
// of twenty digits still passes here; std::stoull then throws, and is_abandoned_work_folder
// answers false.
bool all_digits(const std::string& text)
{
    return !text.empty() && text.size() <= 20 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The process a marker names; nothing unless the text is exactly what the program writes.
std::optional<platform::ProcessIdentity> parse_marker(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMarkerTitle)
        return std::nullopt;
    std::string fields[4];
    const char* const keys[4] = {"host=", "boot=", "pid=", "start="};
    // The lines must come in the order work_folder_marker_text writes them. What follows the key
    // is the value, so "pid=412" gives "412".
    for (int i = 0; i < 4; ++i) {
        if (!std::getline(in, line) || !line.starts_with(keys[i]))
            return std::nullopt;
        fields[i] = line.substr(std::string(keys[i]).size());
    }
    // After the fourth line nothing may follow: a fifth line makes getline succeed and the marker
    // is refused. The boot value may be empty, the host may not.
    if (std::getline(in, line) || fields[0].empty() || !all_digits(fields[2]) ||
        !all_digits(fields[3]))
        return std::nullopt;
    platform::ProcessIdentity process;
    process.host = fields[0];
    process.boot = fields[1];
    process.pid = std::stoull(fields[2]);
    process.start = fields[3];
    return process;
}

std::optional<std::string> write_marker(const fs::path& folder)
{
    const fs::path marker = folder / work_folder_marker;
    std::error_code error;
    auto file = platform::NewFile::create(marker, error);
    const std::string text = work_folder_marker_text(platform::this_process());
    // The steps stop at the first failure, so `error` is that step's. Closing is checked as well
    // because written data can fail to reach the file as late as that.
    if (!file || !file->write(text.data(), text.size(), error) || !file->close(error))
        return describe("作業フォルダに目印を書けません", marker, error);
    return std::nullopt;
}

// "作業中_" + stem + suffix, the stem cut where the name would pass the limit.
fs::path work_folder_name(const fs::path& base, const std::string& stem, int number)
{
    const std::string prefix = "作業中_";
    // Number 1 is the plain name: the stem "report" gives "作業中_report", then "作業中_report_2" for
    // number 2.
    const std::string suffix = number == 1 ? "" : "_" + std::to_string(number);
    std::string name = prefix + stem + suffix;
    // Only the stem gives way. If the suffix were cut too, the numbered names of a long stem would
    // become one and the same, and claim() could not get past a taken one.
    if (!platform::name_fits(name))
        name = prefix +
               platform::cut_to_fit(stem, platform::name_limit - platform::name_length(prefix) -
                                              platform::name_length(suffix)) +
               suffix;
    return base / platform::from_utf8(name);
}

} // namespace

std::string work_folder_marker_text(const platform::ProcessIdentity& process)
{
    return std::string(kMarkerTitle) + "\nhost=" + process.host + "\nboot=" + process.boot +
           "\npid=" + std::to_string(process.pid) + "\nstart=" + process.start + "\n";
}

// Each doubt, an exception included, gives false, because true lets claim() delete the folder with
// all its contents.
bool is_abandoned_work_folder(const fs::path& folder)
{
    try {
        std::error_code error;
        // symlink_status does not follow links, so a link to a folder is not taken for a work
        // folder.
        if (fs::symlink_status(platform::long_path(folder), error).type() !=
            fs::file_type::directory)
            return false;
        const fs::path marker = folder / work_folder_marker;
        // The marker must not be a link either, and the size limit bounds what is read into memory
        // below. When the size can't be read, `error` refuses the folder.
        if (fs::symlink_status(platform::long_path(marker), error).type() !=
                fs::file_type::regular ||
            fs::file_size(platform::long_path(marker), error) > 4096 || error)
            return false;
        std::ifstream in(platform::long_path(marker), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto process = parse_marker(text);
        return process && platform::process_has_ended(*process);
    } catch (...) {
        return false;
    }
}

ScratchFolderClaim ScratchFolder::claim(const fs::path& base, const std::string& stem,
                                        const std::function<bool(const fs::path&)>& reserved)
{
    try {
        std::error_code error;
        // Empty for a document named relative to the working folder.
        if (!base.empty())
            fs::create_directories(platform::long_path(base), error);
        // `error` is still clear when `base` is empty or already exists, so only a real failure
        // ends the claim here.
        if (error)
            return failed(describe("作業フォルダを作成できません", base, error));
        // What a killed run left goes first, so that its names stay free. Names are taken from
        // the first free one on, so the leftovers lie before the first free name (but where a
        // run still going freed one of them meanwhile).
        for (int number = 1; number <= kMostWorkFolders; ++number) {
            const fs::path candidate = work_folder_name(base, stem, number);
            const fs::file_type type =
                fs::symlink_status(platform::long_path(candidate), error).type();
            if (type == fs::file_type::not_found)
                break;
            // A removal that fails is not reported: the second loop finds the folder still there
            // and moves on to the next number.
            if (type == fs::file_type::directory && is_abandoned_work_folder(candidate))
                platform::remove_tree(candidate, error);
        }
        // The search starts again at 1 to use the names just freed. With an abandoned folder at 1,
        // a user's folder at 2 and nothing at 3, the first loop removes 1 and stops at 3, and this
        // one takes 1.
        for (int number = 1; number <= kMostWorkFolders; ++number) {
            const fs::path candidate = work_folder_name(base, stem, number);
            const fs::file_type type =
                fs::symlink_status(platform::long_path(candidate), error).type();
            if (type == fs::file_type::directory)
                continue;
            // A file under the plain name ends the claim, while one under a numbered name is
            // passed over as a folder would be.
            if (type != fs::file_type::not_found) {
                if (number == 1)
                    return failed("作業フォルダの場所にフォルダではないものがあります: " +
                                  platform::to_utf8(candidate));
                continue;
            }
            if (reserved && reserved(candidate))
                continue;
            if (fs::create_directory(platform::long_path(candidate), error)) {
                // Ownership starts before the marker is written, so an exception from there
                // removes the folder too. Left without a marker, it would look like the user's and
                // no later claim would clear it.
                ScratchFolder folder(candidate);
                if (auto failure = write_marker(candidate))
                    return failed(*failure); // the folder goes with `folder`
                return {std::move(folder), {}};
            }
            // Another process can take the name after the look above. That shows as false without
            // an error, or as file_exists, and the next number is tried.
            if (error && error != std::errc::file_exists)
                return failed(describe("作業フォルダを作成できません", candidate, error));
        }
        return failed("作業フォルダに使える名前がありません: " +
                      platform::to_utf8(work_folder_name(base, stem, 1)));
    } catch (const std::exception& exception) {
        // Exceptions such as std::bad_alloc become the reason text; a folder already owned has
        // been removed by the unwinding.
        return failed(exception.what());
    }
}

// Goes through the same helper as claim(), so the two can't disagree about a name.
fs::path ScratchFolder::name_for(const fs::path& base, const std::string& stem, int number)
{
    return work_folder_name(base, stem, number);
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_))
{
    // A moved-from path need not be empty. Without this, the old owner's destructor could delete
    // the folder that the new one holds, for instance when claim() moves its local into the
    // result.
    other.path_.clear();
}

ScratchFolder::~ScratchFolder()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    platform::remove_tree(path_, ignored);
}

std::optional<std::string> ScratchFolder::empty()
{
    std::error_code error;
    // The names are gathered before anything is deleted. A listing that fails counts as no
    // entries, and the outcome then rests on `error`.
    std::vector<fs::path> entries;
    const std::vector<platform::ListedEntry> listed =
        platform::list_entries(path_, error).value_or(std::vector<platform::ListedEntry>{});
    // The marker has to stay: without it, a folder left by a killed run would not be recognised as
    // this program's.
    for (const platform::ListedEntry& entry : listed)
        if (entry.name != work_folder_marker)
            entries.push_back(path_ / entry.name);
    // The first failure stops the removal, which also keeps a later call from overwriting `error`.
    for (const fs::path& entry : entries)
        if (!error)
            platform::remove_tree(entry, error);
    if (error)
        return describe("作業フォルダを空にできません", path_, error);
    return std::nullopt;
}

std::optional<std::string> ScratchFolder::remove()
{
    // The path is given up before the attempt, so a second call returns at once and the destructor
    // does not try again after a failure.
    const fs::path folder = std::exchange(path_, fs::path());
    if (folder.empty())
        return std::nullopt;
    std::error_code error;
    if (fs::symlink_status(platform::long_path(folder), error).type() == fs::file_type::not_found ||
        error)
        return std::nullopt;
    platform::remove_tree(folder, error);
    if (error)
        return describe("作業フォルダを削除できません", folder, error);
    return std::nullopt;
}

} // namespace pixelsieve::engine
