#pragma once
// Legacy text encodings met in file formats and on consoles, decoded to UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::platform {

// `bytes` read in the Windows code page `codepage` (932, 1252, ...) and returned as UTF-8;
// nothing when they are not valid in it or the system has no decoder for it. Never throws.
std::optional<std::string> codepage_to_utf8(std::string_view bytes, unsigned codepage);

// `bytes` read as CP932 (Windows Shift_JIS): codepage_to_utf8(bytes, 932). Never throws.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);

// `bytes` read as UTF-16, little-endian or big-endian, and returned as UTF-8; nothing for an
// odd number of bytes or a surrogate without its partner. Never throws.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian);

// True when `bytes` are UTF-8 as the Unicode standard defines it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at `text[pos]` (1 to 4), or 0 when
// none does. `pos` must lie inside `text`.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

} // namespace pixelsieve::platform
