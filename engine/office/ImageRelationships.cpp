/*
 * Finds the package entries that relationships parts name as images. image_relationship_parts goes
 * through the planned entries, reads each relationships part within a shared size budget and
 * passes its XML to image_relationship_targets, which returns resolved part names. Those names are
 * then looked up among the same entries to get indices.
 */
#include "engine/office/ImageRelationships.h"

#include <optional>
#include <set>

#include "engine/FileNames.h"
#include "engine/office/PackageParts.h"
#include "engine/office/PartIndex.h"
#include "engine/office/PartNames.h"
#include "engine/office/XmlElements.h"

namespace pixelsieve::engine::office {

namespace {

// What all relationships parts of one package may take to read, together.
constexpr std::uint64_t relationships_budget = std::uint64_t{64} << 20;

// Transitional (…/officeDocument/2006/relationships/image) and strict
// (…/officeDocument/relationships/image) alike.
bool is_image_type(std::string_view type)
{
    return type.ends_with("/relationships/image");
}

} // namespace

bool is_relationships_part(const std::vector<std::string>& components)
{
    // The size test must come first, as the index below it would wrap. "_rels/.rels" has just the
    // two components needed.
    if (components.size() < 2 || to_lower(components[components.size() - 2]) != "_rels")
        return false;
    return to_lower(components.back()).ends_with(".rels");
}

std::vector<std::vector<std::string>>
image_relationship_targets(const std::vector<std::string>& rels_components, std::string_view xml)
{
    // Also guarantees the two components that end() - 2 takes off: "word/_rels/document.xml.rels"
    // leaves "word", "_rels/.rels" leaves an empty base.
    if (!is_relationships_part(rels_components))
        return {};
    // Targets are relative to the folder of the source part, the one above "_rels".
    const std::vector<std::string> base(rels_components.begin(), rels_components.end() - 2);
    std::vector<std::vector<std::string>> targets;
    const bool well_formed = scan_xml_elements(xml, [&](const XmlElement& element) {
        if (element.name != "Relationship")
            return;
        const auto type = element.attribute("", "Type");
        const auto target = element.attribute("", "Target");
        const auto mode = element.attribute("", "TargetMode");
        // A relationship without TargetMode counts as internal.
        if (!type || !target || !is_image_type(*type) || (mode && *mode != "Internal"))
            return;
        auto components = resolve_part_reference(base, *target, PartReference::relationship_target);
        if (!components.empty())
            targets.push_back(std::move(components));
    });
    // Targets met before the malformed spot are already in the list, so it is discarded whole.
    if (!well_formed)
        return {};
    return targets;
}

std::vector<std::uint64_t> image_relationship_parts(const ZipArchive& archive,
                                                    const std::vector<PlannedEntry>& entries)
{
    std::vector<std::uint64_t> parts;
    std::set<std::uint64_t> seen;
    std::uint64_t budget = relationships_budget;
    std::optional<PartIndex> index_of_part; // made when the first target is read
    WholeEntryReader whole;
    for (const auto& entry : entries) {
        if (entry.is_folder || !is_relationships_part(entry.components))
            continue;
        // Ends the search instead of skipping the part: after one of 40 MiB, 24 MiB remain, so one
        // of 30 MiB stops it and later, smaller ones aren't read. Indices found so far are still
        // returned. The test also keeps the subtraction from wrapping.
        if (entry.size > budget)
            break;
        budget -= entry.size;
        std::optional<ExtractionResult> failure;
        const auto xml = read_part(archive, entry, xml_part_cap, failure, &whole);
        // The failure is dropped here; the part just adds no images.
        if (!xml)
            continue;
        for (const auto& target : image_relationship_targets(entry.components, *xml)) {
            if (!index_of_part)
                index_of_part.emplace(entries, true);
            // The set filters out repeats, while the vector keeps the order of first mention,
            // which a set would lose.
            if (const auto index = index_of_part->find(target); index && seen.insert(*index).second)
                parts.push_back(*index);
        }
    }
    return parts;
}

} // namespace pixelsieve::engine::office
