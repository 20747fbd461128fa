/*
 * Decodes CP932 strictly: one invalid sequence rejects the whole text instead of being replaced.
 * Windows goes through UTF-16, calling each conversion once to measure and once to fill. Elsewhere
 * iconv converts in one pass into a buffer sized for the worst case. Running out of memory also
 * gives nullopt.
 */
#include "platform/TextEncoding.h"

#include <new>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/IconvHandle.h"
#endif

namespace pixelsieve::platform {

#ifdef _WIN32

std::optional<std::string> cp932_to_utf8(std::string_view bytes)
{
    // MultiByteToWideChar fails on a length of 0, so empty text would pass for a decoding error.
    if (bytes.empty())
        return std::string();
    try {
        const int length = static_cast<int>(bytes.size());
        const int wide_length =
            MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
        if (wide_length <= 0)
            return std::nullopt;
        std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(),
                            wide_length);
        const int utf8_length =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
        if (utf8_length <= 0)
            return std::nullopt;
        std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), utf8_length, nullptr,
                            nullptr);
        return utf8;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

#else

std::optional<std::string> cp932_to_utf8(std::string_view bytes)
{
    try {
        // iconv_open takes the target encoding first, then the source.
        IconvHandle converter("UTF-8", "CP932");
        if (!converter.valid())
            return std::nullopt;
        // One CP932 byte never needs more than three UTF-8 bytes.
        std::vector<char> out(bytes.size() * 3 + 4);
        // iconv's signature asks for char*, but it only advances the pointer and leaves the text
        // unchanged.
        char* in_ptr = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char* out_ptr = out.data();
        std::size_t out_left = out.size();
        // Covers invalid bytes as well as a character cut off at the end of the input.
        if (iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left) ==
                static_cast<std::size_t>(-1) ||
            in_left != 0)
            return std::nullopt;
        // out_left is the unused room: a two-byte kanji gets a 10-byte buffer, writes 3 bytes and
        // leaves 7, so 3 are returned.
        return std::string(out.data(), out.size() - out_left);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

#endif

} // namespace pixelsieve::platform
