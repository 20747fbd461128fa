#include "engine/package/EpubEncryption.h"

#include "engine/office/PartNames.h"
#include "engine/office/XmlElements.h"

namespace pixelsieve::engine {

std::optional<std::vector<std::vector<std::string>>>
epub_encrypted_parts(std::string_view encryption_xml)
{
    std::vector<std::vector<std::string>> parts;
    const bool well_formed = scan_xml_elements(encryption_xml, [&](const XmlElement& element) {
        if (element.name != "CipherReference" ||
            element.namespace_uri != "http://www.w3.org/2001/04/xmlenc#")
            return;
        if (const auto uri = element.attribute("", "URI")) {
            auto components = resolve_part_reference({}, *uri, PartReference::manifest_href);
            if (!components.empty())
                parts.push_back(std::move(components));
        }
    });
    if (!well_formed)
        return std::nullopt;
    return parts;
}

} // namespace pixelsieve::engine
