/*
 * Converts code page and UTF-16 bytes to UTF-8 and checks whether bytes are valid UTF-8. Code
 * pages go through UTF-16 with the Windows API and straight to UTF-8 with iconv elsewhere, while
 * UTF-16 input is decoded here, surrogate pairs included. A conversion that fails, also for want
 * of memory, gives nullopt rather than part of the text.
 */
#include "platform/TextEncoding.h"

#include <new>
#include <vector>

#include "platform/ByteOrder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/IconvHandle.h"
#endif

namespace pixelsieve::platform {

namespace {

// Picks one to four bytes by the size of c and puts six bits in each trailing byte. U+20AC takes
// the three-byte branch and becomes E2 82 AC. c isn't checked: the caller keeps surrogates and
// values above U+10FFFF out.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

// Gives the length of the valid sequence that starts at pos, or 0 if there is none. pos must lie
// inside text, since the lead byte is read before any check of the size.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // These bound the second byte alone; later ones may be 80 to BF. So E0 9F 80 gives 0 and E0 A0
    // 80 gives 3.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so the two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
    // the text.
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

#ifdef _WIN32

std::optional<std::string> codepage_to_utf8(std::string_view bytes, unsigned codepage)
{
    // MultiByteToWideChar fails on a length of 0, so empty input is answered here.
    if (bytes.empty())
        return std::string();
    try {
        const int length = static_cast<int>(bytes.size());
        DWORD flags = MB_ERR_INVALID_CHARS;
        // Without an output buffer the call only returns the size needed, in UTF-16 units.
        int wide_length = MultiByteToWideChar(codepage, flags, bytes.data(), length, nullptr, 0);
        // The stateful code pages (ISO-2022, UTF-7) take no flags at all.
        if (wide_length <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
            flags = 0;
            wide_length = MultiByteToWideChar(codepage, flags, bytes.data(), length, nullptr, 0);
        }
        if (wide_length <= 0)
            return std::nullopt;
        std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
        MultiByteToWideChar(codepage, flags, bytes.data(), length, wide.data(), wide_length);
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

std::optional<std::string> codepage_to_utf8(std::string_view bytes, unsigned codepage)
{
    try {
        const std::string name = "CP" + std::to_string(codepage);
        IconvHandle converter("UTF-8", name.c_str());
        if (!converter.valid())
            return std::nullopt;
        // One byte of a code page never needs more than three UTF-8 bytes.
        std::vector<char> out(bytes.size() * 3 + 4);
        char* in_ptr = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char* out_ptr = out.data();
        std::size_t out_left = out.size();
        if (iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left) ==
                static_cast<std::size_t>(-1) ||
            in_left != 0)
            return std::nullopt;
        // out_left is the unused end of the buffer, so the difference is what iconv wrote.
        return std::string(out.data(), out.size() - out_left);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

#endif

std::optional<std::string> cp932_to_utf8(std::string_view bytes)
{
    return codepage_to_utf8(bytes, 932);
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    try {
        const auto unit = [&](std::size_t i) {
            return char16_t(little_endian ? le16(bytes.data() + i) : be16(bytes.data() + i));
        };
        std::string utf8;
        // Two bytes become at most three, and a surrogate pair's four stay four, so the text never
        // outgrows this.
        utf8.reserve(bytes.size() * 3 / 2);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const char16_t first = unit(i);
            // The pair branch below consumes the low surrogate that follows a high one, so one met
            // here is unpaired.
            if (first >= 0xDC00 && first <= 0xDFFF)
                return std::nullopt;
            if (first < 0xD800 || first > 0xDBFF) {
                append_utf8(utf8, first);
                continue;
            }
            if (i + 2 >= bytes.size())
                return std::nullopt;
            const char16_t second = unit(i + 2);
            if (second < 0xDC00 || second > 0xDFFF)
                return std::nullopt;
            // Each surrogate carries ten bits of the offset from U+10000. In hexadecimal, D83D
            // DE00 gives 10000 + F400 + 200 = 1F600.
            append_utf8(utf8, 0x10000 + ((char32_t(first) - 0xD800) << 10) + (second - 0xDC00));
            i += 2;
        }
        return utf8;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool is_utf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, pos);
        // Has to end the loop: with a length of 0, pos would stay where it is.
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

} // namespace pixelsieve::platform
