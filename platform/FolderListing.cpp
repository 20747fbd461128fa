/*
 * Lists folders and tells entry types without following links, once through the Win32 find
 * functions and once through std::filesystem. On Windows list_entries and entry_type share
 * find_first and type_of, so both classify a link in the same way. A listing that breaks off
 * midway is dropped as a whole, never returned in part. last_system_error reads the thread's last
 * error, so it has to run before another system call can replace it.
 */
#include "platform/FolderListing.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/LongPath.h"
#endif

namespace pixelsieve::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// Other kinds of reparse point are not links here and count as the file or folder that their
// attributes say.
bool is_link(DWORD attributes, DWORD reparse_tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// dwReserved0 holds the reparse tag only when the reparse attribute is set, which is_link checks
// first. The link test precedes the folder test because a link to a folder carries both
// attributes.
fs::file_type type_of(const WIN32_FIND_DATAW& data)
{
    if (is_link(data.dwFileAttributes, data.dwReserved0))
        return fs::file_type::symlink;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fs::file_type::directory;
    return fs::file_type::regular;
}

bool is_dot_or_dot_dot(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Closes the search on every way out, including an exception from a growing vector. A failed
// search holds INVALID_HANDLE_VALUE, which must not reach FindClose.
class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// FindExInfoBasic skips the short 8.3 names, which nothing here reads, and the large fetch asks
// for bigger batches per query.
HANDLE find_first(const std::wstring& pattern, WIN32_FIND_DATAW& data)
{
    return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

bool is_not_found(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
}

} // namespace

// Where the library knows a portable equivalent, the code changes category: ERROR_ACCESS_DENIED
// can become EACCES. Otherwise the Windows code stays as it is.
std::error_code last_system_error()
{
    const std::error_code code(static_cast<int>(GetLastError()), std::system_category());
    const std::error_condition portable = code.default_error_condition();
    if (portable.category() == std::generic_category())
        return {portable.value(), std::generic_category()};
    return code;
}

std::optional<std::vector<ListedEntry>> list_entries(const fs::path& folder, std::error_code& error)
{
    error.clear();
    std::wstring pattern = long_path(folder).native();
    // A drive root already ends in a backslash and gets only the star, while "\\?\C:\a" becomes
    // "\\?\C:\a\*".
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    const FindHandle find(find_first(pattern, data));
    std::vector<ListedEntry> entries;
    if (find.get() == INVALID_HANDLE_VALUE) {
        // Only an empty drive root has not even "." to show.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return entries;
        error = last_system_error();
        return std::nullopt;
    }
    // find_first has already filled `data` with the first entry, so the body runs before the first
    // FindNextFileW.
    do {
        if (!is_dot_or_dot_dot(data.cFileName))
            entries.push_back({fs::path(data.cFileName), type_of(data)});
    } while (FindNextFileW(find.get(), &data));
    // FindNextFileW returns false both at the end and on a failure; only the last error tells them
    // apart.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        error = last_system_error();
        return std::nullopt;
    }
    return entries;
}

fs::file_type entry_type(const fs::path& path, std::error_code& error)
{
    error.clear();
    const std::wstring text = long_path(path).native();
    const DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A missing entry is an ordinary answer here, so `error` stays clear; other failures set
        // it.
        if (is_not_found(GetLastError()))
            return fs::file_type::not_found;
        error = last_system_error();
        return fs::file_type::none;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? fs::file_type::directory
                                                     : fs::file_type::regular;
    // Which kind of reparse point only the folder's record of the entry tells.
    WIN32_FIND_DATAW data;
    // The path itself is the search pattern. Without wildcards it matches just the one entry,
    // whose record carries the reparse tag.
    const FindHandle find(find_first(text, data));
    if (find.get() == INVALID_HANDLE_VALUE) {
        error = last_system_error();
        return fs::file_type::none;
    }
    return type_of(data);
}

#else

std::error_code last_system_error()
{
    return {errno, std::generic_category()};
}

std::optional<std::vector<ListedEntry>> list_entries(const fs::path& folder, std::error_code& error)
{
    error.clear();
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::vector<ListedEntry> entries;
    // A failed increment turns the iterator into the end iterator, so the loop stops and the check
    // after it tells a failure from a true end.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        // A separate code keeps one entry of unreadable type from failing the whole listing; it is
        // listed as `unknown`.
        std::error_code unknown;
        const fs::file_type type = it->symlink_status(unknown).type();
        entries.push_back({it->path().filename(), unknown ? fs::file_type::unknown : type});
    }
    if (error)
        return std::nullopt;
    return entries;
}

fs::file_type entry_type(const fs::path& path, std::error_code& error)
{
    const fs::file_type type = fs::symlink_status(path, error).type();
    // The library may report a missing entry through `error` as well, so that is cleared to leave
    // `not_found` as the whole answer.
    if (type == fs::file_type::not_found)
        error.clear();
    return type;
}

#endif

// False has two meanings, a folder with entries or a failed listing, and only `error` separates
// them.
bool folder_is_empty(const fs::path& folder, std::error_code& error)
{
    const auto entries = list_entries(folder, error);
    return entries && entries->empty();
}

} // namespace pixelsieve::platform
