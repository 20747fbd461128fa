#include "decoder/MetafileSizing.h"
#include "engine/image/PixelLimit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pixelsieve::decoder {

namespace {

std::string size_text(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

std::string empty_picture(long long width, long long height)
{
    return "the metafile's picture is empty: " + size_text(width, height) + " pixels";
}

bool not_empty(long long width, long long height)
{
    return width >= 1 && height >= 1;
}

std::pair<unsigned, unsigned> capped(double width, double height, const Request& request)
{
    double scale = 1.0;
    if (request.max_side > 0)
        scale = std::min(scale, request.max_side / std::max(width, height));
    double w = std::max(1.0, std::round(width * scale));
    double h = std::max(1.0, std::round(height * scale));
    if (request.max_pixels > 0 && w * h > double(request.max_pixels)) {
        const double fit = std::sqrt(double(request.max_pixels) / (w * h));
        w = std::max(1.0, std::floor(w * fit));
        h = std::max(1.0, std::floor(h * fit));
    }
    return {unsigned(w), unsigned(h)};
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
    if (device_pixels > 0 && device_millimetres > 0)
        size.scale = dpi / (device_pixels * 25.4 / device_millimetres);
    size.width = std::llround(((long long)right - left + 1) * size.scale);
    size.height = std::llround(((long long)bottom - top + 1) * size.scale);
    size.drawn_width = double((long long)right - left) * size.scale;
    size.drawn_height = double((long long)bottom - top) * size.scale;
    return size;
}

std::optional<WmfFrame> wmf_frame(std::string_view wmf)
{
    const auto s16 = [&](std::size_t at) { return int(std::int16_t(read_le(wmf, at, 2))); };
    WmfFrame frame;
    if (wmf.size() >= 22 && read_u32(wmf, 0) == 0x9AC6CDD7) {
        frame.records = 22;
        frame.left = s16(6);
        frame.top = s16(8);
        frame.right = s16(10);
        frame.bottom = s16(12);
        frame.units_per_inch = s16(14);
        if (frame.units_per_inch <= 0 || wmf.size() < 22 + 18)
            return std::nullopt;
        return frame;
    }
    if (wmf.size() < 18)
        return std::nullopt;
    // Records: a size in 16-bit words (4 bytes), a function (2 bytes), its parameters.
    constexpr int set_window_org = 0x020B;
    constexpr int set_window_ext = 0x020C;
    bool has_origin = false;
    std::size_t at = std::size_t(read_le(wmf, 2, 2)) * 2; // the header's size in words
    while (at + 6 <= wmf.size()) {
        const std::uint64_t words = read_u32(wmf, at);
        const int function = int(read_le(wmf, at + 4, 2));
        if (words < 3 || function == 0)
            break;
        if (function == set_window_org && !has_origin && at + 10 <= wmf.size()) {
            frame.top = s16(at + 6);
            frame.left = s16(at + 8);
            has_origin = true;
        } else if (function == set_window_ext && at + 10 <= wmf.size()) {
            const int height = s16(at + 6);
            const int width = s16(at + 8);
            frame.right = frame.left + width;
            frame.bottom = frame.top + height;
            return frame;
        }
        if (words > (wmf.size() - at) / 2)
            break;
        at += std::size_t(words) * 2;
    }
    return std::nullopt;
}

std::optional<std::string> largest_record_lie(std::string_view bytes)
{
    const std::size_t header = bytes.size() >= 4 && read_u32(bytes, 0) == 0x9AC6CDD7 ? 22 : 0;
    if (bytes.size() < header + 18)
        return std::nullopt; // libwmf tells a short file itself
    const std::uint64_t largest = std::uint64_t(read_u32(bytes, header + 12)) * 2;
    if (largest <= bytes.size())
        return std::nullopt;
    return "the WMF header claims a largest record of " + std::to_string(largest) +
           " bytes in a file of " + std::to_string(bytes.size()) + " bytes";
}

std::string too_many_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels)
{
    return engine::too_many_pixels_text(width, height, max_pixels);
}

SvgSizing metafile_sizing(const Request& request, double scale)
{
    return SvgSizing{scale, request.max_side, request.max_pixels};
}

} // namespace pixelsieve::decoder
