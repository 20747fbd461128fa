/*
 * Reads a package entry into memory whole, given either the entry itself or its path components. A
 * lookup by components goes through a PartIndex and ends in the same capped read. That read tries
 * the whole-entry reader when there is one, then falls back to streaming and holds the byte count
 * to the declared size. Wherever nothing is returned, the failure has been set first.
 */
#include "engine/office/PackageParts.h"

#include "engine/FileNames.h"
#include "engine/office/EntryNames.h"
#include "engine/office/OfficeFailures.h"
#include "engine/office/PartIndex.h"

namespace pixelsieve::engine::office {

std::optional<std::string> read_part(const ZipArchive& archive, const PlannedEntry& entry,
                                     std::uint64_t cap, std::optional<ExtractionResult>& failure,
                                     WholeEntryReader* whole)
{
    const auto too_large = [&] {
        failure = error_result("パッケージの部品が大きすぎます: " + entry.display_name + " (" +
                               std::to_string(entry.size) + " バイト)");
        return std::nullopt;
    };
    // Checked before any allocation, so the resize below asks for at most cap bytes; an entry of
    // exactly cap bytes passes.
    if (entry.size > cap)
        return too_large();
    // What the whole-entry reader refuses or can't check streams, and libzip's verdict counts.
    if (whole)
        if (const auto data = whole->read(archive, entry.index); data && data->size() == entry.size)
            return std::string(data->data(), data->size());
    ZipFailure zip_failure;
    const auto reader = archive.open_entry(entry.index, zip_failure);
    if (!reader) {
        failure = zip_failure.is_damage()
                      ? damage_result()
                      : error_result(entry_reason(entry.display_name, zip_failure));
        return std::nullopt;
    }
    std::string data;
    data.resize(static_cast<std::size_t>(entry.size));
    std::size_t total = 0;
    char overflow[1];
    // With 5 bytes declared, reads of 3 and 2 fill the buffer and a further read asks for one
    // byte: a count of 0 ends the loop, a count of 1 makes total 6, which is damage.
    for (;;) {
        // One byte past the declared size tells an archive that lies about it.
        char* into = total < data.size() ? data.data() + total : overflow;
        const std::size_t room = total < data.size() ? data.size() - total : 1;
        const auto count = reader->read(into, room);
        if (!count) {
            const ZipFailure& read_failure = reader->failure();
            failure = read_failure.is_damage()
                          ? damage_result()
                          : error_result(entry_reason(entry.display_name, read_failure));
            return std::nullopt;
        }
        if (*count == 0)
            break;
        total += *count;
        if (total > data.size()) {
            failure = damage_result();
            return std::nullopt;
        }
    }
    // The data ended early; returning it would pass off the zero bytes left by resize as content.
    if (total != data.size()) {
        failure = damage_result();
        return std::nullopt;
    }
    return data;
}

std::optional<std::string> read_named_part(const ZipArchive& archive,
                                           const std::vector<PlannedEntry>& entries,
                                           const std::vector<std::string>& components,
                                           std::optional<ExtractionResult>& failure)
{
    // The result is used as a position in entries, so each entry must stand at its own index.
    const auto index = PartIndex(entries, false).find(components);
    if (!index) {
        failure = damage_result();
        return std::nullopt;
    }
    return read_part(archive, entries[*index], xml_part_cap, failure);
}

} // namespace pixelsieve::engine::office
