/*
 * Entry points for extracting pictures from an Office package. Both end in extract_package_into,
 * which is given office_pictures as the function that picks the media folder and the related
 * images from the package's entries. extract_from_office first derives the output folder from the
 * document's path, then forwards to extract_from_office_into.
 */
#include "engine/office/OfficeExtraction.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/FileNames.h"
#include "engine/office/EntryPlan.h"
#include "engine/office/ImageRelationships.h"
#include "engine/office/OfficeFailures.h"
#include "engine/office/PackageExtraction.h"

namespace pixelsieve::engine {

namespace {

// The first media folder that the unpacked package would hold (word, xl, ppt, whichever kind
// of document it is), and the images its relationships name outside it.
office::PackagePictures office_pictures(const ZipArchive& archive,
                                        const std::vector<office::PlannedEntry>& entries)
{
    office::PackagePictures pictures;
    // The order decides: if a package has both word/media and xl/media, word/media is taken and
    // the search stops. With none of the three, pictures.folder is left as constructed.
    for (const char* application : {"word", "xl", "ppt"}) {
        const std::vector<std::string> candidate{application, "media"};
        const bool exists = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            // A folder entry may be word/media itself, but a file has to lie below it. So
            // word/media/a.png proves the folder even without an entry of its own, while a plain
            // file named word/media doesn't.
            return office::lies_below(entry, candidate, !entry.is_folder);
        });
        if (exists) {
            pictures.folder = candidate;
            break;
        }
    }
    // Runs whether or not a media folder was found, so a package that keeps its images elsewhere
    // still yields them.
    pictures.parts = office::image_relationship_parts(archive, entries);
    return pictures;
}

} // namespace

ExtractionResult extract_from_office(const std::filesystem::path& target_file_path,
                                     const std::filesystem::path& output_base_path,
                                     ConversionFormat conversion_format, LogSink& message_queue,
                                     int threads)
{
    // output_folder_for is called inside the try as well, so an exception from working out the
    // folder also becomes an error result.
    try {
        return extract_from_office_into(
            target_file_path,
            OutputTarget{output_folder_for(output_base_path, target_file_path), {}},
            conversion_format, message_queue, threads);
    } catch (const std::exception& exception) {
        return office::error_result(exception.what());
    }
}

ExtractionResult extract_from_office_into(const std::filesystem::path& target_file_path,
                                          const OutputTarget& target,
                                          ConversionFormat conversion_format,
                                          LogSink& message_queue, int threads)
{
    return office::extract_package_into(target_file_path, target, conversion_format, message_queue,
                                        threads, office_pictures);
}

} // namespace pixelsieve::engine
