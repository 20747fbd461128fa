#pragma once
// The pictures an EPUB's package document (OPF, EPUB 2 and 3) lists in its manifest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/package/PackagePicture.h"

namespace pixelsieve::engine {

// The manifest items with an "image/" media type, in manifest order, their hrefs
// percent-decoded and resolved against the folder of the OPF at `opf_components`; hrefs that
// are URLs, climb out of the package or start at its root are left out. Nothing when the XML
// is not well-formed or has a DTD. Never throws except std::bad_alloc.
std::optional<std::vector<PackagePicture>>
epub_pictures(const std::vector<std::string>& opf_components, std::string_view opf_xml);

} // namespace pixelsieve::engine
