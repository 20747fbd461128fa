/*
 * Converts Windows paths between the plain form and the long form with its prefix, and strips that
 * prefix from message text. long_path first lets full_path make the path absolute, because the
 * system takes a prefixed path literally and no longer resolves "." or "..". shown_path and
 * shown_text go the other way. On Linux all three return their argument.
 */
#include "platform/LongPath.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#endif

namespace pixelsieve::platform {

#ifdef _WIN32

namespace {

// kLong is also the start of kLongUnc, so code that treats the two differently has to test for
// kLongUnc first.
constexpr std::wstring_view kLong = L"\\\\?\\";
constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";

bool is_drive_absolute(std::wstring_view text)
{
    return text.size() >= 3 &&
           ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
           text[1] == L':' && text[2] == L'\\';
}

// What the system makes of `text` as a plain path: absolute (against the working folder and
// its drive), backslashes, "." and ".." resolved. Empty when it refuses.
std::wstring full_path(const std::wstring& text)
{
    std::wstring full(std::max<std::size_t>(text.size() + 1, MAX_PATH), L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length =
            GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        // On success the length excludes the closing null and is below the buffer size. When the
        // buffer is too small it is the size needed, null included, so it fails this test and the
        // loop tries again.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length + 1); // the working folder may have grown in between
    }
    return {};
}

} // namespace

std::filesystem::path long_path(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    if (text.empty() || text.starts_with(kLong) || text.starts_with(kDevice))
        return path;
    const std::wstring full = full_path(text);
    // "\\server\share\a" becomes "\\?\UNC\server\share\a", with substr(2) dropping the old leading
    // backslashes. A device name such as NUL expands to "\\.\NUL" and must not be taken for a
    // server.
    if (full.starts_with(L"\\\\") && !full.starts_with(kLong) && !full.starts_with(kDevice))
        return std::wstring(kLongUnc) + full.substr(2);
    if (is_drive_absolute(full))
        return std::wstring(kLong) + full;
    return path; // nothing the long form can name
}

std::filesystem::path shown_path(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    if (text.starts_with(kLongUnc))
        return L"\\\\" + text.substr(kLongUnc.size());
    // Only drive paths lose this prefix; a volume name after it would mean nothing without it.
    if (text.starts_with(kLong) && is_drive_absolute(std::wstring_view(text).substr(kLong.size())))
        return text.substr(kLong.size());
    return path;
}

std::string shown_text(std::string text)
{
    // The prefixes in UTF-8, where they are plain ASCII.
    for (std::size_t at = 0; (at = text.find("\\\\?\\", at)) != std::string::npos;) {
        if (text.compare(at, 8, "\\\\?\\UNC\\") == 0) {
            text.erase(at + 2, 6); // "\\?\UNC\" becomes "\\"
            at += 2;
        } else if (text.size() >= at + 6 &&
                   std::isalpha(static_cast<unsigned char>(text[at + 4])) && text[at + 5] == ':') {
            // "\\?\C:\a" becomes "C:\a", and the search goes on from the drive letter.
            text.erase(at, 4);
        } else {
            // Stepping past a prefix that stays keeps find from returning the same place forever.
            at += 4;
        }
    }
    return text;
}

#else

std::filesystem::path long_path(const std::filesystem::path& path)
{
    return path;
}

std::filesystem::path shown_path(const std::filesystem::path& path)
{
    return path;
}

std::string shown_text(std::string text)
{
    return text;
}

#endif

} // namespace pixelsieve::platform
