#include "engine/package/EpubManifest.h"

#include "engine/FileNames.h"
#include "engine/office/PartNames.h"
#include "engine/office/XmlElements.h"

namespace pixelsieve::engine {

std::optional<std::vector<PackagePicture>>
epub_pictures(const std::vector<std::string>& opf_components, std::string_view opf_xml)
{
    const std::vector<std::string> base(opf_components.begin(), opf_components.empty()
                                                                    ? opf_components.end()
                                                                    : opf_components.end() - 1);
    std::vector<PackagePicture> pictures;
    const bool well_formed = scan_xml_elements(opf_xml, [&](const XmlElement& element) {
        if (element.name != "item" || element.namespace_uri != "http://www.idpf.org/2007/opf")
            return;
        const auto href = element.attribute("", "href");
        const auto type = element.attribute("", "media-type");
        if (!href || !type || !to_lower(*type).starts_with("image/"))
            return;
        auto components = resolve_part_reference(base, *href, PartReference::manifest_href);
        if (!components.empty())
            pictures.push_back({*href, std::move(components), false});
    });
    if (!well_formed)
        return std::nullopt;
    return pictures;
}

} // namespace pixelsieve::engine
