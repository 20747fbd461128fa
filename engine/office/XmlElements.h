#pragma once
// The elements of a small XML document, read with Qt's stream reader: no DTD, so no entity
// of the document's own and nothing fetched from outside.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::engine {

struct XmlAttribute {
    std::string namespace_uri;
    std::string name; // local name
    std::string value;
};

struct XmlElement {
    std::string namespace_uri;
    std::string name; // local name
    int depth = 0;    // 1 for the document element
    std::vector<XmlAttribute> attributes;

    // The value of the attribute `name` in `namespace_uri` ("" for none), if present.
    std::optional<std::string> attribute(std::string_view namespace_uri,
                                         std::string_view name) const;
};

// Calls `visit` with each start tag of `xml` in document order. False when the document is
// not well-formed or has a DTD (then `visit` may have seen some elements). Never throws
// except std::bad_alloc.
bool scan_xml_elements(std::string_view xml, const std::function<void(const XmlElement&)>& visit);

} // namespace pixelsieve::engine
