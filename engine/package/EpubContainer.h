#pragma once
// Where an EPUB's package document (the OPF) lies: META-INF/container.xml.

#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::engine {

// The part name of the first rootfile of the OPF media type (else the first rootfile) in
// `container_xml`. Empty when there is none, its path climbs out of the package, or the XML
// is not well-formed or has a DTD. Never throws except std::bad_alloc.
std::vector<std::string> epub_package_document(std::string_view container_xml);

} // namespace pixelsieve::engine
