#include "engine/ImageConversion.h"

namespace pixelsieve::engine {

std::optional<std::string> convert_image(const std::filesystem::path&, std::string_view)
{
    return std::string("画像変換失敗: (not built yet)");
}

} // namespace pixelsieve::engine
