#include "platform/AppDataDir.h"

#include <cstdlib>
#include <string_view>

#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pixelsieve::platform {

namespace {

#ifdef _WIN32
std::optional<std::filesystem::path> env_path(const wchar_t* name)
{
    // _wgetenv keeps non-ASCII user names intact, unlike the narrow getenv.
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr || *value == L'\0')
        return std::nullopt;
    return std::filesystem::path(value);
}
#else
std::optional<std::filesystem::path> env_path(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return from_utf8(value);
}
#endif

} // namespace

std::optional<std::filesystem::path> app_data_dir()
{
#ifdef _WIN32
    return env_path(L"APPDATA");
#else
    // APPDATA first, so a Windows-style environment (and the tests) can point it anywhere.
    if (auto appdata = env_path("APPDATA"))
        return appdata;
    if (auto xdg = env_path("XDG_CONFIG_HOME"))
        return xdg;
    if (auto home = env_path("HOME"))
        return *home / ".config";
    return std::nullopt;
#endif
}

} // namespace pixelsieve::platform
