/*
 * Turns the bytes of one character into UTF-16, through the Windows API or iconv, chosen when
 * compiling. The constructor takes both a codepage number and an iconv name: Windows converts by
 * the number, the other build opens one converter by the name and reuses it for every call. That
 * converter carries state between calls, so one decoder must not be used by several threads at
 * once.
 */
#include "platform/CodepageDecoder.h"

#include "platform/ByteOrder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/IconvHandle.h"
#endif

namespace pixelsieve::platform {

#ifdef _WIN32

struct CodepageDecoder::System {};

CodepageDecoder::CodepageDecoder(unsigned codepage, const char*) : codepage_(codepage) {}

CodepageDecoder::~CodepageDecoder() = default;

std::optional<std::u16string> CodepageDecoder::character(std::string_view bytes)
{
    wchar_t wide[4];
    // The flag makes invalid bytes fail instead of becoming a replacement character. Empty input,
    // or output beyond four units, also returns 0 and so gives nullopt.
    const int length = MultiByteToWideChar(codepage_, MB_ERR_INVALID_CHARS, bytes.data(),
                                           int(bytes.size()), wide, 4);
    if (length <= 0)
        return std::nullopt;
    return std::u16string(wide, wide + length);
}

#else

struct CodepageDecoder::System {
    IconvHandle iconv;
};

// Naming the byte order keeps iconv from writing a byte-order mark and fixes the layout that le16
// reads below.
CodepageDecoder::CodepageDecoder(unsigned codepage, const char* iconv_name)
    : codepage_(codepage), system_(new System{IconvHandle("UTF-16LE", iconv_name)})
{
}

CodepageDecoder::~CodepageDecoder() = default;

std::optional<std::u16string> CodepageDecoder::character(std::string_view bytes)
{
    IconvHandle& iconv_handle = system_->iconv;
    if (!iconv_handle.valid())
        return std::nullopt;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char out[16];
    char* out_ptr = out;
    std::size_t out_left = sizeof out;
    // iconv returns -1 for invalid or incomplete input and for a full buffer; the second test also
    // refuses leftover bytes.
    if (iconv(iconv_handle.get(), &in, &in_left, &out_ptr, &out_left) == std::size_t(-1) ||
        in_left != 0) {
        // Null arguments put the converter back in its initial state, so a failed character cannot
        // affect the next one.
        iconv(iconv_handle.get(), nullptr, nullptr, nullptr, nullptr);
        return std::nullopt;
    }
    std::u16string units;
    // `out_ptr` now stands just past the last byte written. Bytes 42 30 (hex) become the unit
    // 0x3042.
    for (char* p = out; p + 1 < out_ptr; p += 2)
        units += char16_t(le16(p));
    return units;
}

#endif

} // namespace pixelsieve::platform
