/*
 * Converts by way of char8_t, which tells std::filesystem that the bytes are UTF-8; plain char
 * would mean the ANSI code page on Windows.
 */
#include "platform/Utf8Path.h"

namespace pixelsieve::platform {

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

} // namespace pixelsieve::platform
