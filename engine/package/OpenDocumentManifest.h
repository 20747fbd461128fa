#pragma once
// The pictures an OpenDocument package's META-INF/manifest.xml lists.

#include <optional>
#include <string_view>
#include <vector>

#include "engine/package/PackagePicture.h"

namespace pixelsieve::engine {

// The file entries with an image media type, in manifest order, but for the page rendering
// in Thumbnails/ and for paths that climb out of the package or start at its root (left
// out). Nothing when the manifest is not well-formed or has a DTD. Never throws except
// std::bad_alloc.
std::optional<std::vector<PackagePicture>> opendocument_pictures(std::string_view manifest_xml);

} // namespace pixelsieve::engine
