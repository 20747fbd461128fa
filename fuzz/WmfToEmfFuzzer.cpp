// Bytes through wmf_to_emf: a picture or a reason, never both, and a picture whose records
// tile the EMF exactly, whose size stays in proportion to the input and within its limit, and
// whose saved DCs go no deeper than GDI's. (Which bitmaps were redrawn the EMF can't tell: a WMF
// may hold PNG bitmaps of its own. WmfToEmfBounds checks their budget.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "decoder/WmfToEmf.h"

namespace {

std::uint32_t u32_at(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

void check_records(std::string_view emf)
{
    if (emf.size() < 108 || u32_at(emf, 0) != 1 || u32_at(emf, 48) != emf.size())
        std::abort();
    std::size_t at = 0;
    std::uint32_t records = 0;
    std::uint32_t last = 0;
    std::int64_t depth = 0;
    while (at < emf.size()) {
        if (emf.size() - at < 8)
            std::abort();
        const std::uint32_t size = u32_at(emf, at + 4);
        if (size < 8 || size % 4 != 0 || size > emf.size() - at)
            std::abort();
        last = u32_at(emf, at);
        if (last == 33) { // EMR_SAVEDC
            if (++depth > std::int64_t(pixelsieve::decoder::max_saved_states))
                std::abort();
        } else if (last == 34 && size >= 12) { // EMR_RESTOREDC, relative
            depth = std::max<std::int64_t>(0, depth + std::int32_t(u32_at(emf, at + 8)));
        }
        at += size;
        ++records;
    }
    if (last != 14 || records != u32_at(emf, 52)) // ends with EMR_EOF, counted in the header
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view wmf(reinterpret_cast<const char*>(data), size);
    const auto result = pixelsieve::decoder::wmf_to_emf(wmf);
    if (result.emf.empty() == result.reason.empty())
        std::abort();
    if (result.emf.empty())
        return 0;
    check_records(result.emf);
    // One WMF byte gives at most one text record or four RGBA bytes of a redrawn 1-bit DIB.
    if (result.emf.size() > 128 * size + 4096 ||
        result.emf.size() > pixelsieve::decoder::max_emf_size)
        std::abort();
    return 0;
}
