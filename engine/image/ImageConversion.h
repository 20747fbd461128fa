#pragma once
// Conversion of one extracted image file to JPEG or PNG beside it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/ConversionFormat.h"

namespace pixelsieve::engine {

struct DecodedPixels;

// Pictures with more pixels than this are refused before decoding: a 74-byte PNG can claim
// 60000 x 60000, and 180 million RGBA pixels already take 720 MB.
inline constexpr std::uint64_t max_image_pixels = 180'000'000;

// Converts `image_path` to `target_format` as image_path-without-extension + "." +
// conversion_extension(target_format), deleting the source when the extension changed. Returns
// nothing on success, else the failure text "画像変換失敗: <file name> (<reason>)". Never throws;
// the source is never truncated. Thread-safe: calls may run side by side, each failure text as the
// call alone would give.
std::optional<std::string> convert_image(const std::filesystem::path& image_path,
                                         ConversionFormat target_format);

// image_path without its last extension + "." + conversion_extension(target_format) (defined
// beside plan_conversion_targets, where the image libraries need not be loaded).
std::filesystem::path default_conversion_target(const std::filesystem::path& image_path,
                                                ConversionFormat target_format);

// One conversion with its names decided by the caller.
struct ConversionTask {
    // The extracted file: named in failure texts, deleted once the target is written when
    // the target is another file.
    std::filesystem::path source;
    // Where the converted picture goes; empty means the default name (source without its
    // extension + "." + conversion_extension(format)).
    std::filesystem::path target;
    // A lossless rendition of the source that the caller made (a PDF image as its page shows
    // it), decoded instead of the source and always deleted afterwards; empty for none.
    std::filesystem::path pixels_from;
    // The picture itself, decoded by the caller (a PDF image MuPDF decodes): taken instead of
    // any file, as vips would load the PNG that PngRowWriter makes of it.
    std::shared_ptr<const DecodedPixels> pixels = nullptr;
    // The source was never written (its PNG is those pixels): on failure it is written then,
    // by PngRowWriter, so that the picture stays unconverted.
    bool source_from_pixels = false;
};

class ConversionMemory;

// convert_image for `task`: the same failure texts and guarantees; on failure the source
// stays as it was. vips and the PNG encoder work on up to `threads` threads (the caller's
// share of the run's thread budget); the path form above takes one. With `memory` (the run's,
// not owned), the conversion holds its share of it while it runs, waiting for it first when
// the budget is spent; null: no bound.
std::optional<std::string> convert_image(const ConversionTask& task, ConversionFormat target_format,
                                         int threads = 1, ConversionMemory* memory = nullptr);

} // namespace pixelsieve::engine
