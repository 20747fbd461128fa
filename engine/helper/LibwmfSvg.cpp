/*
 * Copies the SVG once, mending its bytes as it goes, then adds missing namespace declarations to
 * the first "<svg" tag of the mended text.
 */
#include "engine/helper/LibwmfSvg.h"

namespace pixelsieve::decoder {

std::string mend_libwmf_svg(std::string svg)
{
    std::string mended;
    mended.reserve(svg.size() + 128);
    for (std::size_t i = 0; i < svg.size();) {
        const auto c = static_cast<unsigned char>(svg[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        // Length 0 marks a byte that can't begin a sequence; a sequence cut off by the end of the
        // text is invalid too.
        bool valid = length > 0 && i + length <= svg.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(svg[i + k]) & 0xC0) == 0x80;
        if (valid && length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            valid = false;
        if (valid) {
            mended.append(svg, i, length);
            i += length;
        } else if (c < 0x20) {
            mended += ' '; // control characters are not allowed in XML 1.0
            ++i;
        } else {
            // Only this one byte is consumed, so the next is judged afresh. 0xE9 becomes C3 A9.
            mended += char(0xC0 | (c >> 6));
            mended += char(0x80 | (c & 0x3F));
            ++i;
        }
    }
    const auto root = mended.find("<svg");
    if (root != std::string::npos) {
        const auto end = mended.find('>', root);
        const std::string head = mended.substr(root, end == std::string::npos ? 0 : end - root);
        std::string declarations;
        // Each namespace is added only when absent, because XML forbids the same attribute twice
        // on an element.
        if (head.find("xmlns=") == std::string::npos)
            declarations += " xmlns=\"http://www.w3.org/2000/svg\"";
        if (head.find("xmlns:xlink=") == std::string::npos)
            declarations += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        mended.insert(root + 4, declarations);
    }
    return mended;
}

} // namespace pixelsieve::decoder
