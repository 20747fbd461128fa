#pragma once
// ZIP entry names: from stored bytes to UTF-8, and from UTF-8 to a safe relative path.

#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::engine {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The stored name bytes as UTF-8: kept when already valid UTF-8 (flagged or plain ASCII),
// else read as CP932 as Japanese Windows zippers write it, else each byte that is not part
// of valid UTF-8 becomes "_". Never throws except std::bad_alloc.
std::string decode_entry_name(std::string_view raw_name);

// True when the stored name denotes a folder (ends with "/" or "\").
bool is_folder_entry_name(std::string_view name);

// The components of `utf8_name` taken as a path relative to the unpacking folder: "\" also
// separates, a drive ("C:") or share ("//server/share") prefix and every empty, "." and ".."
// component are dropped; in each component the characters Windows forbids in file names
// become "_", trailing dots are dropped, and a Windows device name (CON, NUL, COM1, ...)
// gains a leading "_". Empty when nothing is left. The same on every platform.
std::vector<std::string> sanitise_entry_name(std::string_view utf8_name);

} // namespace pixelsieve::engine
