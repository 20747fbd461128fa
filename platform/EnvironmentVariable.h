#pragma once
// Environment variables as UTF-8 text. On Windows they go through the wide CRT functions, so a
// value outside the ANSI code page (a Japanese user or folder name) arrives whole.

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Utf8Path.h"

namespace pixelsieve::platform {

// The variable's value; nothing when it is not set. Never throws except std::bad_alloc.
inline std::optional<std::string> environment_variable(const std::string& name)
{
#ifdef _WIN32
    const wchar_t* value = _wgetenv(from_utf8(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return to_utf8(std::filesystem::path(value));
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
#endif
}

// Sets the variable for this process and the children it starts. On Windows an empty value
// removes the variable (the system keeps no empty ones). True on success.
inline bool set_environment_variable(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    return _wputenv_s(from_utf8(name).c_str(), from_utf8(value).c_str()) == 0;
#else
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

// Removes the variable from this process's environment. True on success.
inline bool unset_environment_variable(const std::string& name)
{
#ifdef _WIN32
    return _wputenv_s(from_utf8(name).c_str(), L"") == 0;
#else
    return ::unsetenv(name.c_str()) == 0;
#endif
}

} // namespace pixelsieve::platform
