// An Office relationships part from memory, as _rels/.rels and as a part's own, through
// image_relationship_targets, and the text itself as each kind of part reference. Whole
// packages, relationships included, are fuzz_office's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/office/ImageRelationships.h"
#include "engine/office/PartNames.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/PackageOutcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pixelsieve;
    const std::string_view xml(reinterpret_cast<const char*>(data), data ? size : 0);
    for (const auto& rels : {std::vector<std::string>{"_rels", ".rels"},
                             std::vector<std::string>{"word", "_rels", "document.xml.rels"}})
        for (const auto& target : engine::office::image_relationship_targets(rels, xml)) {
            fuzz::check(!target.empty(), "an image target without a name");
            fuzz::check_part_components(target);
        }
    const std::vector<std::string> base{"OEBPS", "text"};
    for (const auto kind :
         {engine::PartReference::relationship_target, engine::PartReference::manifest_path,
          engine::PartReference::manifest_href}) {
        const auto components = engine::resolve_part_reference(base, xml, kind);
        fuzz::check_part_components(components);
        // Paths and hrefs never climb above the package root: none resolves outside `base`
        // unless it names "..", which they refuse.
        if (kind != engine::PartReference::relationship_target &&
            xml.find("..") == std::string_view::npos && xml.find('%') == std::string_view::npos &&
            !components.empty())
            fuzz::check(components.size() >= 2 && components[0] == "OEBPS" &&
                            components[1] == "text",
                        "a reference without .. left its folder");
    }
    return 0;
}
