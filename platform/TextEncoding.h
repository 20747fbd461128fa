#pragma once
// Legacy text encodings met in file formats, decoded to UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::platform {

// `bytes` read as CP932 (Windows Shift_JIS) and returned as UTF-8; nothing when they are not
// valid CP932 or the system has no CP932 decoder. Never throws.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);

} // namespace pixelsieve::platform
