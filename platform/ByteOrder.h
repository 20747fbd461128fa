/*
 * Builds integers from single bytes with shifts, so the result does not depend on the host's byte
 * order and the pointer needs no alignment. The unsigned char functions do the work, and the char
 * overloads cast and forward to them. No length is passed: a reader takes 2, 4 or 8 bytes from `p`
 * on, as its name says.
 */
#pragma once
// Integers stored little- or big-endian in file formats, read from (or written to) bytes whose
// bounds the caller has checked.

#include <cstdint>

namespace pixelsieve::platform {

inline std::uint16_t le16(const unsigned char* p)
{
    // Bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t le32(const unsigned char* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::uint64_t le64(const unsigned char* p)
{
    // The second half is the high one, and is widened first because shifting a 32-bit value by 32
    // is undefined.
    return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}

inline std::uint16_t be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t be32(const unsigned char* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Writes `v` big-endian into p[0..3].
inline void put_be32(unsigned char* p, std::uint32_t v)
{
    // Each cast keeps the low eight bits: 0x01020304 is stored as 01 02 03 04, which be32 reads
    // back.
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Plain char may be signed, and 0xFF would then widen to -1 and set all the higher bits; reading
// through unsigned char prevents that.
inline std::uint16_t le16(const char* p)
{
    return le16(reinterpret_cast<const unsigned char*>(p));
}
inline std::uint32_t le32(const char* p)
{
    return le32(reinterpret_cast<const unsigned char*>(p));
}
inline std::uint64_t le64(const char* p)
{
    return le64(reinterpret_cast<const unsigned char*>(p));
}
inline std::uint16_t be16(const char* p)
{
    return be16(reinterpret_cast<const unsigned char*>(p));
}
inline std::uint32_t be32(const char* p)
{
    return be32(reinterpret_cast<const unsigned char*>(p));
}

} // namespace pixelsieve::platform
