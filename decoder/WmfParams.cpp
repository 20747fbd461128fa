/*
 * Reads numbers and byte ranges from one record's parameters, checking the bounds each time. A
 * failed read gives zero or an empty view and sets the bad mark, which no later read clears, so
 * one test after several reads covers them all.
 */
#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

std::int16_t WmfParams::i16(std::size_t at)
{
    if (!fits(at, 2))
        return 0;
    return le_i16(bytes_, at);
}

std::uint32_t WmfParams::u32(std::size_t at)
{
    if (!fits(at, 4))
        return 0;
    return le_u32(bytes_, at);
}

std::string_view WmfParams::bytes(std::size_t at, std::size_t length)
{
    if (!fits(at, length))
        return {};
    return bytes_.substr(at, length);
}

std::string_view WmfParams::rest(std::size_t at)
{
    if (at > bytes_.size()) {
        bad_ = true;
        return {};
    }
    return bytes_.substr(at);
}

bool WmfParams::fits(std::size_t at, std::size_t length)
{
    // Subtracting from the size, once `at` is known to be within it, avoids the overflow that `at
    // + length` could have.
    if (at > bytes_.size() || length > bytes_.size() - at) {
        bad_ = true;
        return false;
    }
    return true;
}

} // namespace pixelsieve::decoder
