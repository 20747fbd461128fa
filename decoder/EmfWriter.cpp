/*
 * Gathers finished EMF records in one body string and wraps them in a header and an EOF record at
 * the end. emit() serialises and counts records until one would not fit; from then on full_ turns
 * later ones away. finish() needs the final size, record count and highest handle, so the header
 * is built last although it comes first in the output.
 */
#include "decoder/EmfWriter.h"

#include <algorithm>
#include <cmath>

#include "decoder/WmfToEmf.h"

namespace pixelsieve::decoder {

namespace {

// The reference device: 480 * fine pixels on 127 mm is 96 * fine dpi exactly.
constexpr std::int32_t device_millimetres = 127;
constexpr std::int32_t device_pixels = 480 * fine;
// What the EMF's header and EOF record take beside its body.
constexpr std::size_t emf_frame_size = 128;

} // namespace

void EmfWriter::emit(EmfRecord record)
{
    if (full_)
        return;
    std::string bytes = record.finish();
    // The EMF header takes 108 bytes and EOF 20, which is the 128 kept free here.
    if (body_.size() + bytes.size() > max_emf_size - emf_frame_size) {
        full_ = true;
        return;
    }
    body_ += bytes;
    ++records_;
}

void EmfWriter::use_handle(std::size_t handle)
{
    handles_ = std::max(handles_, handle);
}

std::string EmfWriter::finish(long long width, long long height)
{
    // Room for EOF was held back.
    body_ += EmfRecord(EMR_EOF).u32(0).u32(16).u32(20).finish(); // no palette; nSizeLast
    ++records_;

    const std::int32_t right = std::int32_t(width * fine);
    const std::int32_t bottom = std::int32_t(height * fine);
    EmfRecord header(EMR_HEADER);
    header.rect({0, 0, right, bottom});
    // The frame is in hundredths of a millimetre: 96 pixels give 96 * 2540 / 96 = 2540, one inch.
    header.rect({0, 0, std::int32_t(std::llround(width * 2540.0 / metafile_dpi)),
                 std::int32_t(std::llround(height * 2540.0 / metafile_dpi))});
    header.u32(0x464D4520).u32(0x00010000);
    const std::size_t bytes_at = header.size();
    // The total size is not known yet, so a zero holds its place until the header's own length is
    // fixed. The record count adds one for the header itself.
    header.u32(0).u32(std::uint32_t(records_ + 1));
    // Index 0 is reserved in an EMF's handle table, so the count is one above the highest handle;
    // the field has 16 bits, hence the ceiling.
    header.u16(std::uint16_t(std::min<std::size_t>(handles_ + 1, 0xFFFF))).u16(0);
    header.u32(0).u32(0).u32(0);
    header.i32(device_pixels).i32(device_pixels);
    header.i32(device_millimetres).i32(device_millimetres);
    header.u32(0).u32(0).u32(0);
    header.i32(device_millimetres * 1000).i32(device_millimetres * 1000);
    std::string out = header.finish();
    const std::uint32_t total = std::uint32_t(out.size() + body_.size());
    for (int i = 0; i < 4; ++i)
        out[bytes_at + std::size_t(i)] = char((total >> (8 * i)) & 0xFF);
    out.reserve(out.size() + body_.size());
    out += body_;
    return out;
}

} // namespace pixelsieve::decoder
