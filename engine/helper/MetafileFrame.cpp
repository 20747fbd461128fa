/*
 * Reads the fixed fields of EMF and WMF headers straight from the bytes, each length being checked
 * before the fields are read. EMF needs only its header for a size. For WMF, wmf_frame takes the
 * placeable box when there is one, and otherwise walks the records until one sets the window
 * extent. largest_record_lie is a separate check on a WMF header's own claim and does not depend
 * on the frame.
 */
#include "engine/helper/MetafileFrame.h"

#include <cmath>

#include "engine/helper/DecoderProtocol.h"

namespace pixelsieve::decoder {

namespace {

std::uint16_t read_u16(std::string_view bytes, std::size_t at)
{
    return std::uint16_t(read_le(bytes, at, 2));
}

std::int16_t read_i16(std::string_view bytes, std::size_t at)
{
    return std::int16_t(read_u16(bytes, at));
}

bool has_placeable_key(std::string_view bytes)
{
    return bytes.size() >= 4 && read_u32(bytes, 0) == placeable_key;
}

} // namespace

bool is_emf(std::string_view bytes)
{
    // EMR_HEADER first, with the " EMF" signature.
    return bytes.size() >= 88 && read_u32(bytes, 0) == 1 && read_u32(bytes, 40) == 0x464D4520;
}

// The first test keeps the unsigned subtraction after it from wrapping when `at` lies past the
// end.
bool is_metaheader(std::string_view bytes, std::size_t at)
{
    if (at > bytes.size() || bytes.size() - at < metaheader_size)
        return false;
    const std::uint16_t type = read_u16(bytes, at);
    const std::uint16_t version = read_u16(bytes, at + 4);
    return (type == 1 || type == 2) && read_u16(bytes, at + 2) == 9 &&
           (version == 0x0300 || version == 0x0100);
}

bool is_wmf(std::string_view bytes)
{
    return placeable_header(bytes) || is_metaheader(bytes, 0);
}

std::optional<PlaceableHeader> placeable_header(std::string_view wmf)
{
    if (wmf.size() < placeable_header_size || !has_placeable_key(wmf))
        return std::nullopt;
    // Bytes 4 and 5, between the key and the box, are skipped.
    PlaceableHeader header;
    header.left = read_i16(wmf, 6);
    header.top = read_i16(wmf, 8);
    header.right = read_i16(wmf, 10);
    header.bottom = read_i16(wmf, 12);
    header.units_per_inch = read_u16(wmf, 14);
    return header;
}

double units_per_inch(int map_mode)
{
    switch (map_mode) {
    case 2: // MM_LOMETRIC
        return 254.0;
    case 3: // MM_HIMETRIC
        return 2540.0;
    case 4: // MM_LOENGLISH
        return 100.0;
    case 5: // MM_HIENGLISH
        return 1000.0;
    case 6: // MM_TWIPS
        return 1440.0;
    // MM_TEXT and the free modes have no fixed physical unit, so a caller must test for 0 before
    // dividing by the result.
    default:
        return 0.0;
    }
}

std::optional<MetafileSize> emf_size(std::string_view emf, unsigned dpi)
{
    if (emf.size() < 88)
        return std::nullopt;
    const auto left = static_cast<std::int32_t>(read_u32(emf, 8));
    const auto top = static_cast<std::int32_t>(read_u32(emf, 12));
    const auto right = static_cast<std::int32_t>(read_u32(emf, 16));
    const auto bottom = static_cast<std::int32_t>(read_u32(emf, 20));
    const auto device_pixels = static_cast<std::int32_t>(read_u32(emf, 72));
    const auto device_millimetres = static_cast<std::int32_t>(read_u32(emf, 80));
    MetafileSize size;
    // Without a usable reference device the scale stays 1. With 1920 pixels over 508 mm the device
    // has 96 dpi, so a request for 192 dpi gives scale 2.
    if (device_pixels > 0 && device_millimetres > 0)
        size.scale = dpi / (device_pixels * 25.4 / device_millimetres);
    // Widened first, since the difference of two 32-bit bounds can overflow. Bounds 0 to 99 at
    // scale 2 give width 200 but drawn_width 198.
    size.width = std::llround(((long long)right - left + 1) * size.scale);
    size.height = std::llround(((long long)bottom - top + 1) * size.scale);
    size.drawn_width = double((long long)right - left) * size.scale;
    size.drawn_height = double((long long)bottom - top) * size.scale;
    return size;
}

std::optional<WmfFrame> wmf_frame(std::string_view wmf)
{
    WmfFrame frame;
    if (const auto placeable = placeable_header(wmf)) {
        frame.records = placeable_header_size;
        frame.left = placeable->left;
        frame.top = placeable->top;
        frame.right = placeable->right;
        frame.bottom = placeable->bottom;
        // The cast turns stored values from 0x8000 up negative, so the next test refuses them
        // along with 0.
        frame.units_per_inch = std::int16_t(placeable->units_per_inch);
        if (frame.units_per_inch <= 0 || wmf.size() < placeable_header_size + metaheader_size)
            return std::nullopt;
        return frame;
    }
    if (wmf.size() < metaheader_size)
        return std::nullopt;
    // Records: a size in 16-bit words (4 bytes), a function (2 bytes), its parameters.
    constexpr int set_window_org = 0x020B;
    constexpr int set_window_ext = 0x020C;
    bool has_origin = false;
    std::size_t at = std::size_t(read_u16(wmf, 2)) * 2; // the header's size in words
    // Six bytes are a record's size and function, the least needed to judge it.
    while (at + 6 <= wmf.size()) {
        const std::uint64_t words = read_u32(wmf, at);
        const int function = read_u16(wmf, at + 4);
        // A record counts its own 3-word head, so fewer words is malformed, and 0 would keep the
        // loop in place for ever. Function 0 ends the records.
        if (words < 3 || function == 0)
            break;
        // Parameters are stored y before x. Only the first origin counts, and one that follows the
        // extent is not seen, because the extent returns at once.
        if (function == set_window_org && !has_origin && at + 10 <= wmf.size()) {
            frame.top = read_i16(wmf, at + 6);
            frame.left = read_i16(wmf, at + 8);
            has_origin = true;
        } else if (function == set_window_ext && at + 10 <= wmf.size()) {
            const int height = read_i16(wmf, at + 6);
            const int width = read_i16(wmf, at + 8);
            // Origin (10, 20) with extent 300 x 200 gives right 310 and bottom 220. A negative
            // extent leaves right below left or bottom above top.
            frame.right = frame.left + width;
            frame.bottom = frame.top + height;
            return frame;
        }
        // Compared in words against what is left, so a huge size can neither carry `at` past the
        // end nor overflow it.
        if (words > (wmf.size() - at) / 2)
            break;
        at += std::size_t(words) * 2;
    }
    return std::nullopt;
}

std::optional<std::string> largest_record_lie(std::string_view bytes)
{
    const std::size_t header = has_placeable_key(bytes) ? placeable_header_size : 0;
    if (bytes.size() < header + metaheader_size)
        return std::nullopt; // libwmf tells a short file itself
    // The field counts 16-bit words; it is widened before doubling because a claim of 0x80000000
    // words or more would wrap in 32 bits.
    const std::uint64_t largest = std::uint64_t(read_u32(bytes, header + 12)) * 2;
    if (largest <= bytes.size())
        return std::nullopt;
    return "the WMF header claims a largest record of " + std::to_string(largest) +
           " bytes in a file of " + std::to_string(bytes.size()) + " bytes";
}

} // namespace pixelsieve::decoder
