#include "platform/TreeRemoval.h"

#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/FolderListing.h"
#include "platform/LongPath.h"

namespace pixelsieve::platform {

namespace fs = std::filesystem;

namespace {

bool vanished(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory;
}

#ifdef _WIN32

// DeleteFileW refuses read-only files; what the user could delete in Explorer goes here too.
bool delete_file(const std::wstring& text)
{
    if (DeleteFileW(text.c_str()))
        return true;
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    const DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        !SetFileAttributesW(text.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return DeleteFileW(text.c_str());
}

// Removes one entry of the given own type; a folder must be empty.
bool remove_entry(const fs::path& path, fs::file_type type, std::error_code& error)
{
    const std::wstring text = long_path(path).native();
    bool removed = false;
    if (type == fs::file_type::directory)
        removed = RemoveDirectoryW(text.c_str());
    else if (type == fs::file_type::symlink)
        // A link to a folder (or a junction) goes as a folder, one to a file as a file.
        removed = delete_file(text) || RemoveDirectoryW(text.c_str());
    else
        removed = delete_file(text);
    if (removed)
        return true;
    error = last_system_error();
    if (vanished(error)) {
        error.clear();
        return true;
    }
    return false;
}

#else

bool remove_entry(const fs::path& path, fs::file_type, std::error_code& error)
{
    fs::remove(path, error); // unlink, or rmdir for a folder; a name not there is no error
    return !error;
}

#endif

// One folder being emptied: its entries as listed once, and how far they are done.
struct Level {
    fs::path folder;
    std::vector<ListedEntry> entries;
    std::size_t next = 0;
};

// Lists `folder` onto `levels`; a folder gone meanwhile adds nothing and is no failure.
bool descend(fs::path folder, std::vector<Level>& levels, std::error_code& error)
{
    auto entries = list_entries(folder, error);
    if (!entries) {
        if (!vanished(error))
            return false;
        error.clear();
        return true;
    }
    levels.push_back({std::move(folder), std::move(*entries), 0});
    return true;
}

} // namespace

bool remove_tree(const fs::path& path, std::error_code& error)
{
    error.clear();
    const fs::file_type type = entry_type(path, error);
    if (error)
        return false;
    if (type == fs::file_type::not_found)
        return true;
    if (type != fs::file_type::directory)
        return remove_entry(path, type, error);

    // Depth first with an explicit stack: a deep tree can't exhaust the thread's stack.
    std::vector<Level> levels;
    if (!descend(path, levels, error))
        return false;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            const fs::path folder = std::move(level.folder);
            levels.pop_back();
            // Not empty now means something was added meanwhile: that stops here, not again.
            if (!remove_entry(folder, fs::file_type::directory, error))
                return false;
            continue;
        }
        const ListedEntry& entry = level.entries[level.next++];
        fs::path child = level.folder / entry.name;
        if (entry.type == fs::file_type::directory) {
            if (!descend(std::move(child), levels, error))
                return false;
        } else if (!remove_entry(child, entry.type, error)) {
            return false;
        }
    }
    return true;
}

} // namespace pixelsieve::platform
