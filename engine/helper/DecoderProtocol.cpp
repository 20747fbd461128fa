/*
 * Builds and parses the byte records of the helper protocol. put and read_le are the two ends of
 * one little-endian number format, so the offsets in encode_request_header and
 * decode_request_header must change together. Stage, picture and failure records open with a tag
 * and a flags byte, and a failure's reason passes through one_line before its length is written.
 * Nothing here keeps state or does I/O.
 */
#include "engine/helper/DecoderProtocol.h"

namespace pixelsieve::decoder {

namespace {

constexpr std::string_view request_magic = "PXDQ";
constexpr std::uint8_t request_version = 2;

// Low byte first; bits above the given width are dropped. 300 in 2 bytes becomes 2C 01.
void put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// Tested on the raw byte before it becomes a Kind: 0, the gap from 5 to 99 and values above 106
// are refused.
bool known(std::uint8_t kind)
{
    return (kind >= std::uint8_t(Kind::svg) && kind <= std::uint8_t(Kind::wmf_svg)) ||
           (kind >= std::uint8_t(Kind::test_echo) && kind <= std::uint8_t(Kind::test_answer));
}

} // namespace

std::uint64_t read_le(std::string_view bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    // Starts at the highest byte. The unsigned cast keeps a byte such as 0xFF from being
    // sign-extended over the bits already gathered.
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string_view library_of(Kind kind)
{
    switch (kind) {
    case Kind::svg:
        return "librsvg";
    case Kind::emf:
        return "libemf2svg";
    case Kind::wmf:
    case Kind::wmf_svg:
        return "libwmf";
    default:
        return "libtest";
    }
}

std::string encode_request_header(const Request& request, std::uint64_t payload_size)
{
    std::string header(request_magic);
    put(header, request_version, 1);
    put(header, std::uint8_t(request.kind), 1);
    put(header, 0, 2);
    put(header, request.dpi, 4);
    put(header, request.max_side, 4);
    put(header, 0, 4); // unused
    put(header, request.max_pixels, 8);
    put(header, payload_size, 8);
    return header;
}

std::optional<Request> decode_request_header(std::string_view header, std::uint64_t& payload_size)
{
    // The length test must come first, since read_le does no bounds check.
    if (header.size() != request_header_size || header.substr(0, 4) != request_magic ||
        read_le(header, 4, 1) != request_version || !known(std::uint8_t(read_le(header, 5, 1))))
        return std::nullopt;
    Request request;
    request.kind = Kind(read_le(header, 5, 1));
    request.dpi = std::uint32_t(read_le(header, 8, 4));
    request.max_side = std::uint32_t(read_le(header, 12, 4));
    request.max_pixels = read_le(header, 20, 8);
    payload_size = read_le(header, 28, 8);
    if (payload_size > max_payload_size || request.dpi == 0)
        return std::nullopt;
    return request;
}

std::string stage_record(std::string_view library, bool may_fall_back)
{
    // The length field is a single byte, so a longer name is cut to what it can state.
    library = library.substr(0, 255);
    std::string record{stage_tag, char(may_fall_back ? may_fall_back_flag : 0)};
    put(record, library.size(), 1);
    record += library;
    return record;
}

std::string picture_header(std::uint32_t width, std::uint32_t height, bool may_fall_back)
{
    std::string record{picture_tag, char(may_fall_back ? may_fall_back_flag : 0)};
    put(record, width, 4);
    put(record, height, 4);
    return record;
}

std::string piece_header(std::size_t size)
{
    std::string record;
    put(record, size, 4);
    return record;
}

std::string failure_record(std::string_view reason, bool may_fall_back)
{
    std::string line = one_line(reason);
    if (line.size() > max_reason_size)
        line.resize(max_reason_size);
    std::string record{failure_tag, char(may_fall_back ? may_fall_back_flag : 0)};
    put(record, line.size(), 4);
    record += line;
    return record;
}

std::string one_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    bool gap = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            gap = true;
            continue;
        }
        // A gap is written only once a later character arrives, so none can trail: "a\r\n\tb\n"
        // gives "a b".
        if (gap && !line.empty())
            line += ' ';
        gap = false;
        line += c;
    }
    return line;
}

std::uint64_t largest_png(std::uint64_t width, std::uint64_t height)
{
    // Stored deflate blocks carry 5 bytes per 65535; the chunks 12 bytes per piece at most.
    const std::uint64_t raw = (width * 4 + 1) * height;
    // 100 x 100 pixels give raw = 401 * 100 = 40100 (a filter byte per row), and 40100 + 0 + 1024
    // + 103 * 12 = 42360.
    return raw + raw / 65535 * 5 + 1024 + (raw / 1024 + 64) * 12;
}

} // namespace pixelsieve::decoder
