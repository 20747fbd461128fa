#include "engine/package/ListedPictures.h"

#include "engine/office/OfficeFailures.h"
#include "engine/office/PartIndex.h"

namespace pixelsieve::engine {

office::PackagePictures listed_pictures(const std::vector<PackagePicture>& listed,
                                        const std::vector<office::PlannedEntry>& entries)
{
    office::PackagePictures pictures;
    const office::PartIndex index_of_part(entries, false);
    for (const PackagePicture& picture : listed) {
        const auto index = index_of_part.find(picture.components);
        if (!index)
            continue;
        if (picture.encrypted) {
            pictures.failure =
                office::error_result("暗号化されたエントリは展開できません: " + picture.reference);
            return pictures;
        }
        pictures.parts.push_back(*index);
    }
    return pictures;
}

} // namespace pixelsieve::engine
