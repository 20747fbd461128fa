#include "engine/package/EpubContainer.h"

#include <optional>

#include "engine/office/PartNames.h"
#include "engine/office/XmlElements.h"

namespace pixelsieve::engine {

std::vector<std::string> epub_package_document(std::string_view container_xml)
{
    std::optional<std::string> first;
    std::optional<std::string> of_opf_type;
    const bool well_formed = scan_xml_elements(container_xml, [&](const XmlElement& element) {
        if (element.name != "rootfile" ||
            element.namespace_uri != "urn:oasis:names:tc:opendocument:xmlns:container")
            return;
        const auto path = element.attribute("", "full-path");
        if (!path)
            return;
        if (!first)
            first = path;
        if (!of_opf_type && element.attribute("", "media-type") == "application/oebps-package+xml")
            of_opf_type = path;
    });
    const std::optional<std::string>& chosen = of_opf_type ? of_opf_type : first;
    if (!well_formed || !chosen)
        return {};
    return resolve_part_reference({}, *chosen, PartReference::manifest_path);
}

} // namespace pixelsieve::engine
