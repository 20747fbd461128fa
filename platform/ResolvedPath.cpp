#include "platform/ResolvedPath.h"

#include <system_error>

#ifdef _WIN32
#include <string>
#include <vector>

#include <windows.h>

#include "platform/LongPath.h"
#endif

namespace pixelsieve::platform {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// An entry opened for nothing but asking about it; closed with the holder.
class QueryHandle {
  public:
    explicit QueryHandle(const fs::path& path)
        : handle_(CreateFileW(long_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
    }
    ~QueryHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;

    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Where the existing entry `plain` really is, links resolved, in the plain form; empty when
// it can't be opened or told.
fs::path final_path_of(const fs::path& plain)
{
    const QueryHandle entry(plain);
    if (entry.get() == INVALID_HANDLE_VALUE)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(entry.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return shown_path(fs::path(buffer));
        }
        buffer.assign(length + 1, L'\0'); // the size it needs, with its NUL
    }
    return {};
}

} // namespace
#endif

fs::path resolved_path(const fs::path& path)
{
#ifdef _WIN32
    // Absolute, backslashes only, without "." and "..", then without the prefix.
    const fs::path plain = shown_path(long_path(path));
    if (plain.empty())
        return plain;
    std::vector<fs::path> rest; // the names below `existing`, last first
    for (fs::path existing = plain;;) {
        if (fs::path resolved = final_path_of(existing); !resolved.empty()) {
            for (auto name = rest.rbegin(); name != rest.rend(); ++name)
                resolved /= *name;
            return resolved;
        }
        if (!existing.has_relative_path())
            return plain; // not even the root can be told
        rest.push_back(existing.filename());
        existing = existing.parent_path();
    }
#else
    std::error_code error;
    fs::path full = fs::absolute(path, error);
    if (error)
        full = path;
    full = full.lexically_normal();
    fs::path resolved = fs::weakly_canonical(full, error);
    return error ? full : resolved;
#endif
}

} // namespace pixelsieve::platform
