#pragma once
// The image parts an Office package's relationships name, wherever in the package they lie
// (some writers keep pictures in /media/ rather than word/media).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/office/EntryPlan.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

// True for a relationships part: _rels/.rels, or any "<folder>/_rels/<name>.rels".
bool is_relationships_part(const std::vector<std::string>& components);

// The part names (components from the package root) of the internal relationships of type
// image in the relationships part at `rels_components`, resolved against the folder of the
// part they belong to, in document order; none when the XML is not well-formed or has a DTD.
// External targets and URLs are left out. Never throws except std::bad_alloc.
std::vector<std::vector<std::string>>
image_relationship_targets(const std::vector<std::string>& rels_components, std::string_view xml);

// The entries (indices, each once, in the order first named) that the package's relationship
// parts name as images. A relationships part that can't be read, is too large or is not
// well-formed names none: the unpacking then reports what is wrong with it. Never throws
// except std::bad_alloc.
std::vector<std::uint64_t> image_relationship_parts(const ZipArchive& archive,
                                                    const std::vector<PlannedEntry>& entries);

} // namespace pixelsieve::engine::office
