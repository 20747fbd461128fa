#pragma once
// libwmf's svg device writes SVG that librsvg refuses; this mends it.

#include <string>

namespace pixelsieve::decoder {

// libwmf's SVG with what librsvg refuses mended: bytes that are not UTF-8 (text in the
// metafile's ANSI code page) become the Latin-1 characters they would be, and the SVG and
// xlink namespaces are declared on the root element.
std::string mend_libwmf_svg(std::string svg);

} // namespace pixelsieve::decoder
