#pragma once
// Bytes that no compressor shrinks, the same for the same seed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pixelsieve::test {

// `size` bytes of a linear congruential sequence started at `seed`.
std::string noise_bytes(std::size_t size, std::uint32_t seed);

} // namespace pixelsieve::test
