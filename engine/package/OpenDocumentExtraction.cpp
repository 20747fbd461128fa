#include "engine/package/OpenDocumentExtraction.h"

#include "engine/FileNames.h"
#include "engine/office/OfficeFailures.h"
#include "engine/office/PackageExtraction.h"
#include "engine/office/PackageParts.h"
#include "engine/package/ListedPictures.h"
#include "engine/package/OpenDocumentManifest.h"

namespace pixelsieve::engine {

namespace {

office::PackagePictures
opendocument_package_pictures(const ZipArchive& archive,
                              const std::vector<office::PlannedEntry>& entries)
{
    office::PackagePictures pictures;
    const auto manifest =
        office::read_named_part(archive, entries, {"META-INF", "manifest.xml"}, pictures.failure);
    if (!manifest)
        return pictures;
    const auto listed = opendocument_pictures(*manifest);
    if (!listed) {
        pictures.failure = office::damage_result();
        return pictures;
    }
    return listed_pictures(*listed, entries);
}

} // namespace

ExtractionResult extract_from_opendocument(const std::filesystem::path& target_file_path,
                                           const std::filesystem::path& output_base_path,
                                           ConversionFormat conversion_format,
                                           LogSink& message_queue, int threads)
{
    try {
        return extract_from_opendocument_into(
            target_file_path,
            OutputTarget{output_folder_for(output_base_path, target_file_path), {}},
            conversion_format, message_queue, threads);
    } catch (const std::exception& exception) {
        return office::error_result(exception.what());
    }
}

ExtractionResult extract_from_opendocument_into(const std::filesystem::path& target_file_path,
                                                const OutputTarget& target,
                                                ConversionFormat conversion_format,
                                                LogSink& message_queue, int threads)
{
    return office::extract_package_into(target_file_path, target, conversion_format, message_queue,
                                        threads, opendocument_package_pictures);
}

} // namespace pixelsieve::engine
