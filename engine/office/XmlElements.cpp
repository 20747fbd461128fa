/*
 * Walks an XML text once and hands each start tag to a callback as an element with its own copies
 * of names and values. Whether the text was well-formed is known only at the end, so what the
 * callback gathered counts only once true is returned.
 */
#include "engine/office/XmlElements.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace pixelsieve::engine {

std::optional<std::string> XmlElement::attribute(std::string_view namespace_uri,
                                                 std::string_view name) const
{
    // An attribute that is present but empty gives an empty string, not nothing.
    for (const XmlAttribute& attribute : attributes)
        if (attribute.name == name && attribute.namespace_uri == namespace_uri)
            return attribute.value;
    return std::nullopt;
}

bool scan_xml_elements(std::string_view xml, const std::function<void(const XmlElement&)>& visit)
{
    // The bytes are not copied, so `xml` must stay alive and unchanged during the scan, also while
    // `visit` runs.
    QXmlStreamReader reader(
        QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A package part has no use for one; refusing it leaves no entity to expand.
            return false;
        case QXmlStreamReader::StartElement: {
            // In <a><b/></a>, a gets depth 1 and b gets 2; an empty tag reports an end as well,
            // which restores the count.
            ++depth;
            XmlElement element;
            element.namespace_uri = reader.namespaceUri().toString().toStdString();
            element.name = reader.name().toString().toStdString();
            element.depth = depth;
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.attributes.push_back({attribute.namespaceUri().toString().toStdString(),
                                              attribute.name().toString().toStdString(),
                                              attribute.value().toString().toStdString()});
            visit(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // An error also makes atEnd() true, so the loop ends the same way for broken and complete
    // documents.
    return !reader.hasError();
}

} // namespace pixelsieve::engine
