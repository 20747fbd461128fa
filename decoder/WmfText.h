#pragma once
// The text of WMF records: the code page a font's bytes are in, and those bytes as UTF-16.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::decoder {

// What a font's bytes are written in.
enum class TextKind { codepage, adobe_symbol, private_use };

struct TextEncoding {
    TextKind kind = TextKind::codepage;
    unsigned codepage = 1252;
    const char* iconv_name = "CP1252";
    bool double_byte = false;
};

// The code page `number`, named `name` for iconv.
TextEncoding codepage(unsigned number, const char* name, bool double_byte = false);

// What a font of LOGFONT charset `charset` and face `face` writes its bytes in.
TextEncoding encoding_for(int charset, std::string_view face);

// Text turned into UTF-16, each unit with the index of the WMF byte its character began at.
struct DecodedText {
    std::u16string units;
    std::vector<std::size_t> first_byte;
};

// `bytes` in `encoding` as UTF-16; a byte that decodes to nothing becomes itself below 0x80,
// else U+FFFD. Throws only std::bad_alloc.
DecodedText decode_text(std::string_view bytes, const TextEncoding& encoding);

} // namespace pixelsieve::decoder
