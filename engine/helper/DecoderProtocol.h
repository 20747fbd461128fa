#pragma once
// What the engine and pixelsieve-decoder say to each other over the helper's stdin and stdout.
//
// Request: a fixed header (request_header_size bytes, little-endian) and the file's bytes.
// Answer: stage records, each naming the library the helper is about to call, then one
// picture record (width, height, then the picture as an 8-bit RGBA PNG in pieces) or one
// failure record (a one-line reason). The stage records let the engine name the library when
// the helper dies without an answer. A PNG, not raw pixels, so that the engine can put the
// picture in a file as it comes and never hold it whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXELSIEVE_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXELSIEVE_SANITIZER_RUNTIME 1
#endif
#endif

namespace pixelsieve::decoder {

enum class Kind : std::uint8_t {
    svg = 1,     // SVG text (or gzip-compressed SVG) through librsvg
    emf = 2,     // EMF through libemf2svg, then librsvg
    wmf = 3,     // WMF through libwmf's gd device
    wmf_svg = 4, // WMF through libwmf's svg device, then librsvg: when gd can't draw it
    // Answered only by a helper built for the tests (PIXELSIEVE_DECODER_TEST_KINDS); the engine
    // picks a kind from the file's format, never from its bytes, so files can't reach these.
    test_echo = 100, // the payload back as a picture one row high
    test_abort,      // abort(), as librsvg does on a Rust panic
    test_crash,      // SIGFPE, as libwmf's gd device dividing by zero
    test_exit,       // exit code 3 without an answer
    test_hang,       // never answers
    test_allocate,   // tries to allocate 4 x memory_budget; answers "granted" or "refused"
    test_answer,     // writes the payload itself as the answer
};

// The library a kind runs first: named in failure reasons until a stage record names another.
std::string_view library_of(Kind kind);

struct Request {
    Kind kind = Kind::svg;
    std::uint32_t dpi = 96;       // a metafile's resolution
    std::uint32_t max_side = 0;   // a metafile's long side is scaled down to this
    std::uint64_t max_pixels = 0; // a larger vector picture is scaled down to this many pixels
    std::string_view payload;     // the file's bytes
};

inline constexpr std::size_t request_header_size = 36;
// The largest payload the helper reads.
inline constexpr std::uint64_t max_payload_size = std::uint64_t(512) << 20;

// The header for `request` with a payload of `payload_size` bytes (request.payload's own, or a
// file's that is handed over in pieces).
std::string encode_request_header(const Request& request, std::uint64_t payload_size);

// The request that `header` (request_header_size bytes) describes, its payload left empty, and
// the payload's size; nothing when the header is out of shape.
std::optional<Request> decode_request_header(std::string_view header, std::uint64_t& payload_size);

// Answer records: a tag byte, a flags byte, then the record's own fields.
inline constexpr char stage_tag = 'L';   // name length (1 byte), name
inline constexpr char picture_tag = 'P'; // width, height (4 bytes each), then pieces of the PNG
inline constexpr char failure_tag = 'F'; // reason length (4 bytes), reason
// A piece of the PNG: its length (4 bytes) and its bytes; a piece of length 0 ends the PNG.
inline constexpr std::size_t max_piece_size = std::size_t(1) << 20;
// Flags: on a stage, a failure from there on may be drawn by the fallback kind (wmf_svg for
// wmf); on a picture, a fallback may draw it better (gd drew one colour only); on a failure,
// the fallback may still draw the picture.
inline constexpr std::uint8_t may_fall_back_flag = 1;
inline constexpr std::size_t picture_header_size = 10;
inline constexpr std::size_t max_reason_size = 4096;

// `size` bytes at `at` of `bytes` as a little-endian number; `bytes` must hold them.
std::uint64_t read_le(std::string_view bytes, std::size_t at, int size);
// The little-endian 32-bit value at `at`, as read_le reads it.
inline std::uint32_t read_u32(std::string_view bytes, std::size_t at)
{
    return std::uint32_t(read_le(bytes, at, 4));
}

std::string stage_record(std::string_view library, bool may_fall_back);
std::string picture_header(std::uint32_t width, std::uint32_t height, bool may_fall_back);
// The length field of a piece of the PNG.
std::string piece_header(std::size_t size);
// The record of `reason` made one line (one_line) and cut at max_reason_size.
std::string failure_record(std::string_view reason, bool may_fall_back);

// `text` on one line: every run of line breaks, tabs and other control characters becomes one
// space, and none leads or trails. The libraries' messages end with, or hold, line breaks
// (libxml2's parse errors that librsvg passes on), and a reason is one log line.
std::string one_line(std::string_view text);

// The most bytes a PNG of width x height pixels from the helper may take: its rows filtered
// and stored uncompressed, with every chunk's overhead.
std::uint64_t largest_png(std::uint64_t width, std::uint64_t height);

// What the helper may map beyond what it holds when it starts (Linux: RLIMIT_AS).
inline constexpr std::uint64_t memory_budget = std::uint64_t(2) << 30;

// True where the helper keeps to memory_budget: Linux and Windows, outside sanitizer builds
// (their shadow memory needs terabytes of address space).
constexpr bool memory_is_limited()
{
#if defined(PIXELSIEVE_SANITIZER_RUNTIME)
    return false;
#elif defined(__linux__) || defined(_WIN32)
    return true;
#else
    return false;
#endif
}

} // namespace pixelsieve::decoder
