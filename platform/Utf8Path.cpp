#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pixelsieve::platform {

#ifdef _WIN32

// Not path::u8string() and path(u8string_view): libstdc++ throws filesystem_error on bytes
// that are not UTF-8 and on a lone surrogate, both of which the system's own conversion
// turns into U+FFFD (a list piped from cmd in code page 932 met that throw).
std::string to_utf8(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty())
        return {};
    const int wide_length = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr,
                            nullptr);
    return text;
}

std::filesystem::path from_utf8(std::string_view text)
{
    if (text.empty())
        return {};
    const int text_length = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), text_length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), text_length, wide.data(), length);
    return std::filesystem::path(std::move(wide));
}

#else

std::string to_utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::filesystem::path from_utf8(std::string_view text)
{
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

#endif

} // namespace pixelsieve::platform
