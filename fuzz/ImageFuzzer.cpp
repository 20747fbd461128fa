// Bytes through convert_image, which picks its decoder by content: every vips loader left
// enabled, Qt's BMP, ICO and TGA readers, and the EMF and WMF rasterisers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "engine/image/ImageConversion.h"
#include "fuzz/FuzzScratch.h"

namespace {
namespace fs = std::filesystem;
using namespace pixelsieve;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::FuzzScratch scratch;
    const fs::path base = scratch.fresh_base();
    // The first byte picks the target format, so both encoders see decoded pictures.
    const bool to_jpeg = size > 0 && (data[0] & 1);
    const fs::path source = base / "image.bin";
    const fs::path target = base / (to_jpeg ? "image.jpeg" : "image.png");
    fuzz::write_input(source, data, size);

    const auto failure = engine::convert_image(source, to_jpeg ? engine::ConversionFormat::jpeg
                                                               : engine::ConversionFormat::png);

    std::error_code error;
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        (void)entry;
        ++entries;
    }
    fuzz::check(entries == 1, "not exactly one file after the conversion");
    if (failure) {
        fuzz::check(failure->starts_with("画像変換失敗: image.bin (") && failure->ends_with(")"),
                    "failure text out of shape");
        fuzz::check(fuzz::read_all(source) ==
                        std::string(reinterpret_cast<const char*>(data), data ? size : 0),
                    "a failed conversion changed the source");
    } else {
        fuzz::check(fs::is_regular_file(target) && fs::file_size(target) > 0,
                    "success without a target file");
    }
    return 0;
}
