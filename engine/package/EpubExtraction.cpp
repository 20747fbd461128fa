#include "engine/package/EpubExtraction.h"

#include <algorithm>

#include "engine/FileNames.h"
#include "engine/office/OfficeFailures.h"
#include "engine/office/PackageExtraction.h"
#include "engine/office/PackageParts.h"
#include "engine/office/PartIndex.h"
#include "engine/package/EpubContainer.h"
#include "engine/package/EpubEncryption.h"
#include "engine/package/EpubManifest.h"
#include "engine/package/ListedPictures.h"

namespace pixelsieve::engine {

namespace {

office::PackagePictures epub_package_pictures(const ZipArchive& archive,
                                              const std::vector<office::PlannedEntry>& entries)
{
    office::PackagePictures pictures;
    const auto container =
        office::read_named_part(archive, entries, {"META-INF", "container.xml"}, pictures.failure);
    if (!container)
        return pictures;
    const std::vector<std::string> opf = epub_package_document(*container);
    if (opf.empty()) {
        pictures.failure = office::damage_result();
        return pictures;
    }
    const auto opf_xml = office::read_named_part(archive, entries, opf, pictures.failure);
    if (!opf_xml)
        return pictures;
    auto listed = epub_pictures(opf, *opf_xml);
    if (!listed) {
        pictures.failure = office::damage_result();
        return pictures;
    }

    // A publication with encrypted resources (DRM, or only obfuscated fonts) says which.
    const std::vector<std::string> encryption_part{"META-INF", "encryption.xml"};
    if (office::PartIndex(entries, false).find(encryption_part)) {
        const auto encryption_xml =
            office::read_named_part(archive, entries, encryption_part, pictures.failure);
        if (!encryption_xml)
            return pictures;
        const auto encrypted = epub_encrypted_parts(*encryption_xml);
        if (!encrypted) {
            pictures.failure = office::damage_result();
            return pictures;
        }
        for (PackagePicture& picture : *listed)
            picture.encrypted = std::find(encrypted->begin(), encrypted->end(),
                                          picture.components) != encrypted->end();
    }
    return listed_pictures(*listed, entries);
}

} // namespace

ExtractionResult extract_from_epub(const std::filesystem::path& target_file_path,
                                   const std::filesystem::path& output_base_path,
                                   ConversionFormat conversion_format, LogSink& message_queue,
                                   int threads)
{
    try {
        return extract_from_epub_into(
            target_file_path,
            OutputTarget{output_folder_for(output_base_path, target_file_path), {}},
            conversion_format, message_queue, threads);
    } catch (const std::exception& exception) {
        return office::error_result(exception.what());
    }
}

ExtractionResult extract_from_epub_into(const std::filesystem::path& target_file_path,
                                        const OutputTarget& target,
                                        ConversionFormat conversion_format, LogSink& message_queue,
                                        int threads)
{
    return office::extract_package_into(target_file_path, target, conversion_format, message_queue,
                                        threads, epub_package_pictures);
}

} // namespace pixelsieve::engine
