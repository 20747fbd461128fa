#include "platform/AppDataDir.h"

#include <new>
#include <string>

#include "platform/EnvironmentVariable.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::platform {

namespace {

// Read wide on Windows, so that a non-ASCII user name stays intact.
std::optional<std::filesystem::path> env_path(const char* name)
{
    try {
        const std::optional<std::string> value = environment_variable(name);
        if (!value || value->empty())
            return std::nullopt;
        return from_utf8(*value);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::filesystem::path> app_data_dir()
{
    if (auto appdata = env_path("APPDATA"))
        return appdata;
#ifdef _WIN32
    return std::nullopt;
#else
    // APPDATA first, so a Windows-style environment (and the tests) can point it anywhere.
    if (auto xdg = env_path("XDG_CONFIG_HOME"))
        return xdg;
    if (auto home = env_path("HOME"))
        return *home / ".config";
    return std::nullopt;
#endif
}

} // namespace pixelsieve::platform
