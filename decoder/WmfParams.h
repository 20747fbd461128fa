#pragma once
// The parameters of one WMF record, read so that a record shorter than its function needs
// reads as zeros and is marked bad instead of reading past it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ByteOrder.h"

namespace pixelsieve::decoder {

// Little-endian numbers at `at` of `bytes`, which must hold them.
inline std::int16_t le_i16(std::string_view bytes, std::size_t at)
{
    return std::int16_t(platform::le16(bytes.data() + at));
}

inline std::uint16_t le_u16(std::string_view bytes, std::size_t at)
{
    return std::uint16_t(le_i16(bytes, at));
}

inline std::uint32_t le_u32(std::string_view bytes, std::size_t at)
{
    return platform::le32(bytes.data() + at);
}

class WmfParams {
  public:
    // Reads from `bytes`, which must outlive this.
    explicit WmfParams(std::string_view bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    // True once a read went past the parameters.
    bool bad() const { return bad_; }
    // The number at `at`; 0 (and bad) past the parameters.
    std::int16_t i16(std::size_t at);
    std::uint16_t u16(std::size_t at) { return std::uint16_t(i16(at)); }
    std::uint32_t u32(std::size_t at);
    // `length` bytes at `at`; empty (and bad) when they run past the parameters.
    std::string_view bytes(std::size_t at, std::size_t length);
    // Everything from `at` on; empty (and bad) when `at` is past the parameters.
    std::string_view rest(std::size_t at);
    // Marks the record bad.
    void mark_bad() { bad_ = true; }

  private:
    bool fits(std::size_t at, std::size_t length);

    std::string_view bytes_;
    bool bad_ = false;
};

} // namespace pixelsieve::decoder
