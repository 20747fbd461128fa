/*
 * Turns the name bytes stored in a ZIP entry into UTF-8 text, and that text into the components of
 * a relative path. decode_entry_name comes first, since sanitise_entry_name expects UTF-8; the
 * latter strips a drive or share prefix, splits at the slashes and has clean_component rewrite
 * each part. The functions share no state, so a result depends on the argument alone.
 */
#include "engine/office/EntryNames.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/FileNames.h"
#include "platform/TextEncoding.h"

namespace pixelsieve::engine {

namespace {

using platform::utf8_sequence_length;

bool is_windows_forbidden(unsigned char c)
{
    // The parameter is unsigned so that the bytes of a multi-byte UTF-8 character, 0x80 and up,
    // don't count as control characters.
    if (c < 0x20)
        return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension: Windows opens the device.
bool is_windows_device_name(std::string_view component)
{
    // Only the text before the first dot counts, and spaces at its end don't: "nul .txt" gives
    // "nul" and matches.
    std::string base = to_lower(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    for (const auto name : plain)
        if (base == name)
            return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

std::string clean_component(std::string_view component)
{
    std::string clean;
    clean.reserve(component.size() + 1);
    for (const char c : component)
        clean.push_back(is_windows_forbidden(static_cast<unsigned char>(c)) ? '_' : c);
    // Dots go before the device check. A part made of dots alone, such as "...", ends up empty,
    // and the caller drops it.
    while (!clean.empty() && clean.back() == '.')
        clean.pop_back();
    if (!clean.empty() && is_windows_device_name(clean))
        clean.insert(clean.begin(), '_');
    return clean;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, pos);
        // Zero marks a malformed sequence; pos must not advance by it, or the loop would never
        // end. Empty input counts as valid.
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string decode_entry_name(std::string_view raw_name)
{
    // UTF-8 is tried first, so CP932 bytes that also happen to form valid UTF-8 are kept as they
    // stand.
    if (is_valid_utf8(raw_name))
        return std::string(raw_name);
    if (auto cp932 = platform::cp932_to_utf8(raw_name); cp932 && is_valid_utf8(*cp932))
        return *cp932;
    std::string replaced;
    replaced.reserve(raw_name.size());
    for (std::size_t pos = 0; pos < raw_name.size();) {
        const std::size_t length = utf8_sequence_length(raw_name, pos);
        if (length == 0) {
            // One "_" for one byte, then a new try at the next: in this loop 'a', 0xFF, 'b'
            // becomes "a_b".
            replaced.push_back('_');
            ++pos;
        } else {
            replaced.append(raw_name.substr(pos, length));
            pos += length;
        }
    }
    return replaced;
}

bool is_folder_entry_name(std::string_view name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::vector<std::string> sanitise_entry_name(std::string_view utf8_name)
{
    std::string name(utf8_name);
    // Works bytewise only because the name is UTF-8 by now, where 0x5C is never part of a longer
    // character; in CP932 it can be a second byte.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    std::string_view rest(name);
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        rest.remove_prefix(2);
    } else if (rest.starts_with("//")) {
        // "//server/share/..." : the server and the share are the prefix.
        std::size_t skipped = 0;
        std::size_t pos = 2;
        // For "//server/share/a" pos goes from 2 to 9 to 15, which leaves "a". A missing slash
        // moves pos to the end and leaves nothing.
        while (skipped < 2 && pos < rest.size()) {
            const std::size_t slash = rest.find('/', pos);
            pos = slash == std::string_view::npos ? rest.size() : slash + 1;
            ++skipped;
        }
        rest.remove_prefix(std::min(pos, rest.size()));
    }

    std::vector<std::string> components;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        // ".." is dropped, not resolved: "a/../b" gives "a", "b".
        if (part.empty() || part == "." || part == "..")
            continue;
        std::string clean = clean_component(part);
        if (!clean.empty())
            components.push_back(std::move(clean));
    }
    return components;
}

} // namespace pixelsieve::engine
