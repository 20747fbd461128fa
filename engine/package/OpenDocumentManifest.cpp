#include "engine/package/OpenDocumentManifest.h"

#include "engine/FileNames.h"
#include "engine/office/PartNames.h"
#include "engine/office/XmlElements.h"

namespace pixelsieve::engine {

namespace {

constexpr std::string_view manifest_namespace =
    "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

} // namespace

std::optional<std::vector<PackagePicture>> opendocument_pictures(std::string_view manifest_xml)
{
    std::vector<PackagePicture> pictures;
    // The depth of the file entry last listed as a picture, while its children are read.
    int picture_depth = 0;
    const bool well_formed = scan_xml_elements(manifest_xml, [&](const XmlElement& element) {
        if (element.depth <= picture_depth)
            picture_depth = 0;
        if (element.namespace_uri != manifest_namespace)
            return;
        if (element.name == "encryption-data") {
            if (picture_depth != 0 && element.depth == picture_depth + 1)
                pictures.back().encrypted = true;
            return;
        }
        if (element.name != "file-entry")
            return;
        const auto path = element.attribute(manifest_namespace, "full-path");
        const auto type = element.attribute(manifest_namespace, "media-type");
        if (!path || !type || !to_lower(*type).starts_with("image/"))
            return;
        auto components = resolve_part_reference({}, *path, PartReference::manifest_path);
        if (components.empty() || (components.size() > 1 && components.front() == "Thumbnails"))
            return;
        pictures.push_back({*path, std::move(components), false});
        picture_depth = element.depth;
    });
    if (!well_formed)
        return std::nullopt;
    return pictures;
}

} // namespace pixelsieve::engine
