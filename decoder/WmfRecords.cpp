/*
 * Walks the records by their own length fields, each one giving the start of the next. A length
 * that cannot be right ends the walk for good, since no later record could be located.
 */
#include "decoder/WmfRecords.h"

#include "decoder/WmfParams.h"

namespace pixelsieve::decoder {

std::optional<WmfRecord> WmfRecords::next()
{
    if (done_ || at_ + 6 > bytes_.size())
        return std::nullopt;
    // The length counts 16-bit words and includes the three of size and function: 5 words are 10
    // bytes, 4 of them parameters. In 64 bits, doubling it cannot overflow.
    const std::uint64_t words = le_u32(bytes_, at_);
    const std::uint16_t function = le_u16(bytes_, at_ + 4);
    if (words < 3 || words * 2 > bytes_.size() - at_) {
        done_ = true;
        return std::nullopt;
    }
    WmfRecord record{function, bytes_.substr(at_ + 6, std::size_t(words * 2 - 6))};
    at_ += std::size_t(words * 2);
    // The EOF record itself is still returned; the walk stops at the next call.
    if (function == META_EOF)
        done_ = true;
    return record;
}

} // namespace pixelsieve::decoder
