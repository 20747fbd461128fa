#pragma once
// Conversion of one extracted image file to JPEG or PNG beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::engine {

// Converts `image_path` to `target_format` ("JPEG" or "PNG", any case) as
// image_path-without-extension + "." + lower-case format, deleting the source when the
// extension changed. Returns nothing on success, else the failure text
// "画像変換失敗: <file name> (<reason>)". Never throws; the source is never truncated.
std::optional<std::string> convert_image(const std::filesystem::path& image_path,
                                         std::string_view target_format);

} // namespace pixelsieve::engine
