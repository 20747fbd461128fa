/*
 * Reads pixel size, colour kind and bit depth from the first bytes of a picture by picking fields
 * at fixed offsets, without decoding anything. read_picture_header chooses the format by its
 * signature and hands the same bytes to one parser. Each parser checks the length before it reads,
 * and leaves fields at their defaults when the bytes run out or make no sense.
 */
#include "engine/PictureHeader.h"

#include <cstdint>

#include "platform/ByteOrder.h"

namespace pixelsieve::engine {

namespace {

// Does no bounds check: callers compare the size first. Unsigned bytes keep values such as 0xff
// from turning negative in comparisons.
const unsigned char* at(std::string_view bytes, std::size_t offset)
{
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

PictureHeader png_header(std::string_view bytes)
{
    PictureHeader header;
    // The last byte read is the colour type at 25, hence 26 bytes; IHDR must be the first chunk,
    // its name at 12.
    if (bytes.size() < 26 || bytes.substr(12, 4) != "IHDR")
        return header;
    // The mask clears the top bit, so the value fits an int and is never negative.
    header.width = static_cast<int>(platform::be32(at(bytes, 16)) & 0x7fffffff);
    header.height = static_cast<int>(platform::be32(at(bytes, 20)) & 0x7fffffff);
    header.bits_per_component = *at(bytes, 24);
    switch (*at(bytes, 25)) {
    case 0:
        header.color_space = "gray";
        break;
    case 2:
        header.color_space = "rgb";
        break;
    case 3:
        header.color_space = "indexed";
        break;
    case 4:
        header.color_space = "gray_alpha";
        break;
    case 6:
        header.color_space = "rgba";
        break;
    default:
        break;
    }
    return header;
}

PictureHeader jpeg_header(std::string_view bytes)
{
    PictureHeader header;
    // Skips the two-byte start marker that the caller has already matched.
    std::size_t offset = 2;
    // Markers up to the first frame header; the segments before it (EXIF, ICC) say their length.
    while (offset + 4 <= bytes.size()) {
        if (*at(bytes, offset) != 0xff)
            return header;
        const unsigned char marker = *at(bytes, offset + 1);
        if (marker == 0xff) {
            ++offset; // fill byte
            continue;
        }
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            offset += 2;
            continue;
        }
        const std::size_t length = platform::be16(at(bytes, offset + 2));
        // C4, C8 and CC lie in the range of the frame markers but are not frame headers.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (offset + 10 > bytes.size())
                return header;
            header.bits_per_component = *at(bytes, offset + 4);
            header.height = platform::be16(at(bytes, offset + 5));
            header.width = platform::be16(at(bytes, offset + 7));
            switch (*at(bytes, offset + 9)) {
            case 1:
                header.color_space = "gray";
                break;
            case 3:
                header.color_space = "rgb";
                break;
            case 4:
                header.color_space = "cmyk";
                break;
            default:
                break;
            }
            return header;
        }
        // The length counts its own two bytes, so a smaller one is malformed.
        if (length < 2)
            return header;
        // A segment at offset 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
        offset += 2 + length;
    }
    return header;
}

PictureHeader gif_header(std::string_view bytes)
{
    PictureHeader header;
    if (bytes.size() < 10)
        return header;
    // This is the size of the logical screen, not of a single frame.
    header.width = platform::le16(at(bytes, 6));
    header.height = platform::le16(at(bytes, 8));
    header.color_space = "indexed";
    header.bits_per_component = 8;
    return header;
}

PictureHeader bmp_header(std::string_view bytes)
{
    PictureHeader header;
    if (bytes.size() < 30)
        return header;
    const std::uint32_t info_size = platform::le32(at(bytes, 14));
    // The 12-byte header has 16-bit sizes, and its bit count at 24; from 40 bytes on, sizes are
    // 32-bit and the bit count is at 28.
    if (info_size == 12) {
        header.width = platform::le16(at(bytes, 18));
        header.height = platform::le16(at(bytes, 20));
    } else if (info_size >= 40) {
        const auto width = static_cast<std::int32_t>(platform::le32(at(bytes, 18)));
        const auto height = static_cast<std::int32_t>(platform::le32(at(bytes, 22)));
        // A negative height is a picture stored top row first.
        header.width = width < 0 ? 0 : width;
        // -480 becomes 480; INT32_MIN has no positive counterpart in 32 bits, so it becomes 0, not
        // told.
        header.height = height < 0 ? (height == INT32_MIN ? 0 : -height) : height;
    } else {
        return header;
    }
    const int bits = platform::le16(at(bytes, info_size == 12 ? 24 : 28));
    header.color_space = bits <= 8 ? "indexed" : "rgb";
    // Above 8 the count is per pixel, so 24 bits are told as 8 per component.
    header.bits_per_component = bits <= 8 ? bits : 8;
    return header;
}

} // namespace

PictureHeader read_picture_header(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return png_header(bytes);
    if (bytes.starts_with("\xff\xd8"))
        return jpeg_header(bytes);
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return gif_header(bytes);
    if (bytes.starts_with("BM"))
        return bmp_header(bytes);
    return {};
}

} // namespace pixelsieve::engine
