#pragma once
// Which parts of an EPUB are encrypted: META-INF/encryption.xml (DRM, or obfuscated fonts).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::engine {

// The part names that `encryption_xml` says are encrypted (its cipher references, relative
// to the package root). Nothing when the XML is not well-formed or has a DTD. Never throws
// except std::bad_alloc.
std::optional<std::vector<std::vector<std::string>>>
epub_encrypted_parts(std::string_view encryption_xml);

} // namespace pixelsieve::engine
