#include "engine/image/PngDecoder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ByteOrder.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

struct Decompressor {
    libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
    ~Decompressor()
    {
        if (handle)
            libdeflate_free_decompressor(handle);
    }
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bands = 0; // bytes per pixel too, at 8 bits
    // vips' loader: 72 dpi when the file says nothing, pixels per millimetre for a pHYs in
    // metres, the numbers as they stand for one without a unit.
    double xres = 2834 / 1000.0;
    double yres = 2834 / 1000.0;
    bool resolution_seen = false;
};

// The chunks before the image data that make vips' loader give other pixels or turn the
// picture (a transparent colour, a profile, an Exif orientation): such files go to it.
bool changes_the_picture(std::string_view type)
{
    return type == "tRNS" || type == "iCCP" || type == "eXIf";
}

// Reads IHDR's layout; false for anything but 8-bit grey, grey + alpha, RGB or RGBA,
// deflated, standard filters, not interlaced.
bool read_header(const unsigned char* data, std::uint32_t length, Layout& layout)
{
    if (length != 13)
        return false;
    layout.width = platform::be32(data);
    layout.height = platform::be32(data + 4);
    const int depth = data[8], colour = data[9];
    if (depth != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return false;
    switch (colour) {
    case 0:
        layout.bands = 1;
        break;
    case 2:
        layout.bands = 3;
        break;
    case 4:
        layout.bands = 2;
        break;
    case 6:
        layout.bands = 4;
        break;
    default:
        return false;
    }
    // libpng's own limit as vips sets it.
    constexpr std::uint32_t kMostCoordinate = 10'000'000;
    return layout.width > 0 && layout.height > 0 && layout.width <= kMostCoordinate &&
           layout.height <= kMostCoordinate;
}

void read_resolution(const unsigned char* data, std::uint32_t length, Layout& layout)
{
    if (length != 9 || layout.resolution_seen)
        return; // libpng passes over a bad or second pHYs
    layout.resolution_seen = true;
    const double x = platform::be32(data), y = platform::be32(data + 4);
    const bool metres = data[8] == 1;
    layout.xres = metres ? x / 1000.0 : x;
    layout.yres = metres ? y / 1000.0 : y;
}

int paeth_predictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

#if defined(__SSE2__)
// Paeth for 3 or 4 bytes a pixel: one pixel's channels at once, in 16-bit lanes. Pixels are
// moved as 4 bytes (for 3, the next pixel's first byte rides along and is written back as it
// was), which keeps the loads and stores out of the loop's chain of dependencies.
template <int kBytes>
void unpaeth_simd(unsigned char* row, const unsigned char* prior, std::size_t length)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_byte = _mm_set1_epi16(0xff);
    const auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i a = zero, c = zero;
    for (std::size_t x = 0; x + kBytes <= length; x += kBytes) {
        const bool whole_word = x + 4 <= length;
        std::uint32_t up = 0, filtered = 0;
        if (whole_word) {
            std::memcpy(&up, prior + x, 4);
            std::memcpy(&filtered, row + x, 4);
        } else {
            std::memcpy(&up, prior + x, kBytes);
            std::memcpy(&filtered, row + x, kBytes);
        }
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(up)), zero);
        const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(filtered)), zero);
        const __m128i pa = absolute(_mm_sub_epi16(b, c));
        const __m128i pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i take_a = _mm_cmpeq_epi16(smallest, pa);
        const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(smallest, pb));
        const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
        const __m128i nearest =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)),
                         _mm_and_si128(take_c, c));
        const __m128i value = _mm_and_si128(_mm_add_epi16(d, nearest), low_byte);
        std::uint32_t out = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(value, zero)));
        if (whole_word) {
            if constexpr (kBytes == 3)
                out = (out & 0x00ffffffu) | (filtered & 0xff000000u);
            std::memcpy(row + x, &out, 4);
        } else {
            std::memcpy(row + x, &out, kBytes);
        }
        a = value;
        c = b;
    }
}
#endif

// Undoes one row's filter in place; `prior` is the row above, already undone (zeros for the
// first row).
bool unfilter(int filter, unsigned char* row, const unsigned char* prior, std::size_t length,
              int bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t x = std::size_t(bpp); x < length; ++x)
            row[x] = static_cast<unsigned char>(row[x] + row[x - bpp]);
        return true;
    case 2:
        for (std::size_t x = 0; x < length; ++x)
            row[x] = static_cast<unsigned char>(row[x] + prior[x]);
        return true;
    case 3:
        for (std::size_t x = 0; x < length; ++x) {
            const int left = x >= std::size_t(bpp) ? row[x - bpp] : 0;
            row[x] = static_cast<unsigned char>(row[x] + ((left + prior[x]) >> 1));
        }
        return true;
    case 4:
#if defined(__SSE2__)
        if (bpp == 4) {
            unpaeth_simd<4>(row, prior, length);
            return true;
        }
        if (bpp == 3) {
            unpaeth_simd<3>(row, prior, length);
            return true;
        }
#endif
        for (std::size_t x = 0; x < length; ++x) {
            const bool first = x < std::size_t(bpp);
            row[x] = static_cast<unsigned char>(
                row[x] +
                paeth_predictor(first ? 0 : row[x - bpp], prior[x], first ? 0 : prior[x - bpp]));
        }
        return true;
    default:
        return false; // libpng refuses it; vips' loader says so
    }
}

// The layout that IHDR gives, when it is one we take within our bound.
bool layout_of(std::uint64_t file_size, const std::string& head, Layout& layout)
{
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (head.size() < 33 || head.compare(0, 8, signature) != 0 || head.compare(12, 4, "IHDR") != 0)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    if (!read_header(bytes + 16, platform::be32(bytes + 8), layout))
        return false;
    const std::uint64_t row_bytes = std::uint64_t(layout.width) * std::uint64_t(layout.bands);
    return (row_bytes + 1) * layout.height <= kLargestPngInMemory &&
           file_size <= kLargestPngInMemory;
}

} // namespace

bool may_decode_plain_png(std::uint64_t file_size, const std::string& head)
{
    Layout layout;
    return layout_of(file_size, head, layout);
}

VipsImageHandle decode_plain_png(const fs::path& path, std::uint64_t file_size,
                                 const std::string& head)
{
    try {
        Layout layout;
        if (!layout_of(file_size, head, layout))
            return {};
        const std::uint64_t row_bytes = std::uint64_t(layout.width) * std::uint64_t(layout.bands);
        const std::uint64_t filtered_size = (row_bytes + 1) * layout.height;

        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {};
        std::vector<unsigned char> file(file_size);
        in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file_size));
        if (std::uint64_t(in.gcount()) != file_size)
            return {};

        // The chunks up to the end of the first run of IDAT chunks, which is all that vips'
        // loader reads; CRCs unchecked, as it leaves them.
        std::vector<unsigned char> deflated;
        bool in_data = false;
        std::uint64_t at = 8;
        for (;;) {
            if (at + 8 > file_size)
                return {};
            const std::uint32_t length = platform::be32(&file[at]);
            const std::string_view type(reinterpret_cast<const char*>(&file[at + 4]), 4);
            const std::uint64_t body = at + 8;
            if (body + length > file_size)
                return {};
            if (type == "IDAT") {
                deflated.insert(deflated.end(), file.begin() + std::ptrdiff_t(body),
                                file.begin() + std::ptrdiff_t(body + length));
                in_data = true;
            } else if (in_data) {
                break;
            } else if (type == "pHYs") {
                read_resolution(&file[body], length, layout);
            } else if (changes_the_picture(type) ||
                       ((type[0] & 0x20) == 0 && type != "IHDR" && type != "PLTE")) {
                return {}; // or a critical chunk libpng would stop at
            }
            at = body + length + 4;
        }
        file = {};

        std::vector<unsigned char> filtered(filtered_size);
        const Decompressor decompressor;
        if (!decompressor.handle ||
            libdeflate_zlib_decompress(decompressor.handle, deflated.data(), deflated.size(),
                                       filtered.data(), filtered.size(),
                                       nullptr) != LIBDEFLATE_SUCCESS)
            return {};
        deflated = {};

        VipsImageHandle image(vips_image_new_memory());
        if (!image)
            return {};
        vips_image_init_fields(
            image.get(), int(layout.width), int(layout.height), layout.bands, VIPS_FORMAT_UCHAR,
            VIPS_CODING_NONE, layout.bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
            layout.xres, layout.yres);
        if (vips_image_write_prepare(image.get()) != 0)
            return {};
        unsigned char* pixels = VIPS_IMAGE_ADDR(image.get(), 0, 0);
        const std::vector<unsigned char> zeros(row_bytes);
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            unsigned char* row = pixels + y * row_bytes;
            const unsigned char* source = &filtered[y * (row_bytes + 1)];
            std::memcpy(row, source + 1, row_bytes);
            if (!unfilter(source[0], row, y == 0 ? zeros.data() : row - row_bytes, row_bytes,
                          layout.bands))
                return {};
        }
        return image;
    } catch (...) {
        return {}; // out of memory: vips' loader streams it
    }
}

} // namespace pixelsieve::engine
