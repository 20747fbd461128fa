#include "platform/FileNameLimit.h"

#include <algorithm>
#include <utility>

namespace pixelsieve::platform {

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// One character's length in the platform's units.
std::size_t units_of(std::size_t bytes)
{
#ifdef _WIN32
    return bytes == 4 ? 2 : 1; // outside the BMP: a surrogate pair
#else
    return bytes;
#endif
}

// The length in bytes of the longest start of `utf8_name` that fits in `room` units, cut on a
// character boundary, and the units it takes.
std::pair<std::size_t, std::size_t> fitting_start(std::string_view utf8_name, std::size_t room)
{
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < utf8_name.size()) {
        const std::size_t bytes = std::min(
            sequence_length(static_cast<unsigned char>(utf8_name[at])), utf8_name.size() - at);
        if (units + units_of(bytes) > room)
            break;
        units += units_of(bytes);
        at += bytes;
    }
    return {at, units};
}

} // namespace

std::size_t name_length(std::string_view utf8_name)
{
    return fitting_start(utf8_name, std::string_view::npos).second;
}

bool name_fits(std::string_view utf8_name)
{
    return name_length(utf8_name) <= name_limit;
}

std::string cut_to_fit(std::string_view utf8_name, std::size_t room)
{
    return std::string(utf8_name.substr(0, fitting_start(utf8_name, room).first));
}

} // namespace pixelsieve::platform
