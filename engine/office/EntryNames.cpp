/*
 * Turns the raw bytes of an entry name into path components that Windows can store. Decoding comes
 * first: decode_entry_name yields UTF-8, which sanitise_entry_name then splits after dropping any
 * drive or server prefix, passing each remaining part through clean_component. Both the validity
 * check and the last-resort decoding rest on one strict UTF-8 sequence scanner. The functions
 * share no state.
 */
#include "engine/office/EntryNames.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/FileNames.h"
#include "platform/TextEncoding.h"

namespace pixelsieve::engine {

namespace {

// Length of the well-formed UTF-8 sequence starting at `text[pos]`, or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Bounds for the second byte only; later bytes take the full 80 to BF. Narrowing them rejects
    // overlong forms: E0 80 80 fails because 80 is below A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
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
    // A sequence cut off by the end of the text counts as malformed, and the loop below may then
    // index without further checks.
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

bool is_windows_forbidden(unsigned char c)
{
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
    // Cutting at the first dot and trimming spaces reduces "NUL .tar.gz" to "nul".
    std::string base = to_lower(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    for (const auto name : plain)
        if (base == name)
            return true;
    // The size test comes first so that base[3] exists; "com0" and "com10" do not match.
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

std::string clean_component(std::string_view component)
{
    std::string clean;
    // One spare byte for the underscore that may be put in front.
    clean.reserve(component.size() + 1);
    for (const char c : component)
        clean.push_back(is_windows_forbidden(static_cast<unsigned char>(c)) ? '_' : c);
    // Can leave nothing, as with "...", so callers must expect an empty result.
    while (!clean.empty() && clean.back() == '.')
        clean.pop_back();
    // "con.txt" becomes "_con.txt", whose base is no longer a device.
    if (!clean.empty() && is_windows_device_name(clean))
        clean.insert(clean.begin(), '_');
    return clean;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string decode_entry_name(std::string_view raw_name)
{
    if (is_valid_utf8(raw_name))
        return std::string(raw_name);
    // Tried second, so bytes that happen to be valid UTF-8 are never read as code page 932.
    if (auto cp932 = platform::cp932_to_utf8(raw_name); cp932 && is_valid_utf8(*cp932))
        return *cp932;
    std::string replaced;
    replaced.reserve(raw_name.size());
    for (std::size_t pos = 0; pos < raw_name.size();) {
        const std::size_t length = utf8_sequence_length(raw_name, pos);
        if (length == 0) {
            replaced.push_back('_');
            // Skips a single byte, so a valid character right after a bad one survives: 61 FF 62
            // gives "a_b".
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
    // Expects a decoded name: in code page 932 the byte 5C can also be the second half of a
    // character.
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::vector<std::string> sanitise_entry_name(std::string_view utf8_name)
{
    std::string name(utf8_name);
    // Bytes below 80 stand only for themselves in UTF-8, so this cannot split a character.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    std::string_view rest(name);
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        // "C:/a/b" leaves "/a/b", whose leading slash yields an empty part that is skipped below.
        rest.remove_prefix(2);
    } else if (rest.starts_with("//")) {
        // "//server/share/..." : the server and the share are the prefix.
        std::size_t skipped = 0;
        std::size_t pos = 2;
        // For "//server/share/a.txt" pos goes 2, 9, 15, leaving "a.txt". With no slash left, pos
        // becomes the size and nothing remains.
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
        // ".." is dropped, not resolved: "a/../b" gives "a" and "b", so no component climbs to a
        // parent folder.
        if (part.empty() || part == "." || part == "..")
            continue;
        std::string clean = clean_component(part);
        if (!clean.empty())
            components.push_back(std::move(clean));
    }
    // Empty when no part survives, as for "" or "../".
    return components;
}

} // namespace pixelsieve::engine
