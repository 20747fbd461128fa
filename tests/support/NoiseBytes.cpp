/*
 * Fills a string with the top byte of each 32-bit linear congruential state, since the low bits
 * repeat soon.
 */
#include "tests/support/NoiseBytes.h"

namespace pixelsieve::test {

std::string noise_bytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

} // namespace pixelsieve::test
