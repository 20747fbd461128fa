/*
 * Builds the request header and the answer records, and parses the request header back. Numbers
 * pass through put and read_le one byte at a time, so the machine's own byte order doesn't matter.
 * The encoder's field order and the decoder's offsets describe the same 36 bytes and must change
 * together, along with the version.
 */
#include "decoder/DecoderProtocol.h"

namespace pixelsieve::decoder {

namespace {

constexpr std::string_view request_magic = "PXDQ";
constexpr std::uint8_t request_version = 1;

// Lowest byte first: put(out, 300, 2) appends 0x2C, 0x01. Bits above the given width are dropped.
void put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// Accepts 1 to 4 and 100 to 106. A kind added outside these ranges is refused until it is listed
// here.
bool known(std::uint8_t kind)
{
    return (kind >= std::uint8_t(Kind::svg) && kind <= std::uint8_t(Kind::wmf_svg)) ||
           (kind >= std::uint8_t(Kind::test_echo) && kind <= std::uint8_t(Kind::test_answer));
}

} // namespace

std::uint64_t read_le(std::string_view bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    // Goes from the highest byte down: 0x2C, 0x01 gives 1, then 1 * 256 + 44 = 300. The unsigned
    // cast stops bytes from 0x80 up from sign-extending.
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

std::string encode_request_header(const Request& request)
{
    std::string header(request_magic);
    put(header, request_version, 1);
    put(header, std::uint8_t(request.kind), 1);
    // Two zero bytes that put `dpi` at offset 8; the decoder doesn't look at them.
    put(header, 0, 2);
    put(header, request.dpi, 4);
    put(header, request.max_side, 4);
    put(header, request.max_extent, 4);
    put(header, request.max_pixels, 8);
    put(header, request.payload.size(), 8);
    return header;
}

std::optional<Request> decode_request_header(std::string_view header, std::uint64_t& payload_size)
{
    // The size is tested first, so the reads after it stay inside the header.
    if (header.size() != request_header_size || header.substr(0, 4) != request_magic ||
        read_le(header, 4, 1) != request_version || !known(std::uint8_t(read_le(header, 5, 1))))
        return std::nullopt;
    Request request;
    request.kind = Kind(read_le(header, 5, 1));
    request.dpi = std::uint32_t(read_le(header, 8, 4));
    request.max_side = std::uint32_t(read_le(header, 12, 4));
    request.max_extent = std::uint32_t(read_le(header, 16, 4));
    request.max_pixels = read_le(header, 20, 8);
    payload_size = read_le(header, 28, 8);
    // `payload_size` is already set here, so it counts only when a request is returned.
    if (payload_size > max_payload_size || request.dpi == 0)
        return std::nullopt;
    return request;
}

std::string stage_record(std::string_view library, bool may_fall_back)
{
    // The length field is one byte, so the name is cut before its size is written.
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

std::string failure_record(std::string_view reason, bool may_fall_back)
{
    reason = reason.substr(0, max_reason_size);
    std::string record{failure_tag, char(may_fall_back ? may_fall_back_flag : 0)};
    put(record, reason.size(), 4);
    record += reason;
    return record;
}

} // namespace pixelsieve::decoder
