#include "engine/office/EntryPlan.h"

#include <span>
#include <string_view>
#include <system_error>

#include "engine/FileNames.h"
#include "engine/office/OfficeFailures.h"
#include "platform/LongPath.h"
#include "platform/NewFile.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine::office {

namespace fs = std::filesystem;

namespace {

bool same_component(std::string_view a, std::string_view b)
{
    return name_key(a) == name_key(b);
}

std::optional<ExtractionResult> write_failure(const fs::path& target, const std::error_code& error)
{
    return error_result(describe("ファイルを書き込めません", target, error));
}

// Creates `target` for writing, with the folders above it (not looked at again when they are
// `folder_made`, which then names them). Returns the file, or nothing with `failure` set.
std::optional<platform::NewFile> create_target(const fs::path& target, fs::path& folder_made,
                                               std::optional<ExtractionResult>& failure)
{
    std::error_code error;
    if (target.parent_path() != folder_made) {
        fs::create_directories(platform::long_path(target.parent_path()), error);
        if (error) {
            failure =
                error_result(describe("フォルダを作成できません", target.parent_path(), error));
            return std::nullopt;
        }
        folder_made = target.parent_path();
    }
    // The work folder is ours and fresh; a name already taken means a clash of entry names,
    // and we never write through a link.
    auto file = platform::NewFile::create(target, error);
    if (!file)
        failure = write_failure(target, error);
    return file;
}

// Writes data already checked whole to `target` (nothing when `target` is empty).
std::optional<ExtractionResult> write_whole(std::span<const char> data, const fs::path& target,
                                            fs::path& folder_made)
{
    if (target.empty())
        return std::nullopt;
    std::optional<ExtractionResult> failure;
    auto file = create_target(target, folder_made, failure);
    if (!file)
        return failure;
    std::error_code error;
    if (!file->write(data.data(), data.size(), error) || !file->close(error))
        return write_failure(target, error);
    return std::nullopt;
}

// Streams one entry's data to `target` (or only through its CRC-32 check when `target` is
// empty). Returns the failure, if any.
std::optional<ExtractionResult> stream_entry(const ZipArchive& archive, const PlannedEntry& entry,
                                             const fs::path& target, EntryScratch& scratch)
{
    std::vector<char>& buffer = scratch.chunk;
    ZipFailure zip_failure;
    const auto reader = archive.open_entry(entry.index, zip_failure);
    if (!reader)
        return zip_failure.is_damage()
                   ? damage_result()
                   : error_result(entry_reason(entry.display_name, zip_failure));

    std::optional<platform::NewFile> out;
    if (!target.empty()) {
        std::optional<ExtractionResult> failure;
        out = create_target(target, scratch.folder_made, failure);
        if (!out)
            return failure;
    }
    std::error_code error;

    std::uint64_t total = 0;
    for (;;) {
        const auto count = reader->read(buffer.data(), buffer.size());
        if (!count) {
            const ZipFailure& failure = reader->failure();
            return failure.is_damage() ? damage_result()
                                       : error_result(entry_reason(entry.display_name, failure));
        }
        if (*count == 0)
            break;
        total += *count;
        // More data than the directory declares: the archive lies about its sizes.
        if (total > entry.size)
            return damage_result();
        if (out && !out->write(buffer.data(), *count, error))
            return write_failure(target, error);
    }
    if (total != entry.size)
        return damage_result();
    if (out && !out->close(error))
        return write_failure(target, error);
    return std::nullopt;
}

// The whole-entry reader first: what it refuses or can't check streams through libzip, whose
// verdict (and failure text) stays the one that counts.
std::optional<ExtractionResult> copy_entry(const ZipArchive& archive, const PlannedEntry& entry,
                                           const fs::path& target, EntryScratch& scratch)
{
    if (const auto data = scratch.whole.read(archive, entry.index);
        data && data->size() == entry.size)
        return write_whole(*data, target, scratch.folder_made);
    return stream_entry(archive, entry, target, scratch);
}

} // namespace

bool lies_below(const PlannedEntry& entry, const std::vector<std::string>& folder, bool strictly)
{
    if (entry.components.size() < folder.size() + (strictly ? 1 : 0))
        return false;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (!same_component(entry.components[i], folder[i]))
            return false;
    return true;
}

fs::path join_components(const fs::path& base, const std::vector<std::string>& components)
{
    fs::path path = base;
    for (const auto& component : components)
        path /= platform::from_utf8(component);
    return path;
}

std::string key_of(const std::vector<std::string>& components)
{
    std::string key;
    for (const auto& component : components) {
        key += name_key(component);
        key += '/';
    }
    return key;
}

std::optional<ExtractionResult> unpack_entry(const ZipArchive& archive, const EntryPlan& plan,
                                             const PlannedEntry& entry, EntryScratch& scratch)
{
    const bool in_media = plan.media && lies_below(entry, *plan.media, !entry.is_folder);
    if (entry.is_folder) {
        if (in_media) {
            const fs::path folder = join_components(plan.work_folder, entry.components);
            std::error_code error;
            fs::create_directories(platform::long_path(folder), error);
            if (error)
                return error_result(describe("フォルダを作成できません", folder, error));
        }
        return std::nullopt;
    }
    if (const auto placed = plan.parts.find(entry.index); placed != plan.parts.end())
        return copy_entry(archive, entry, join_components(plan.work_folder, placed->second),
                          scratch);
    const bool written = in_media && plan.last_of_name.at(key_of(entry.components)) == entry.index;
    const fs::path target =
        written ? join_components(plan.work_folder, entry.components) : fs::path();
    return copy_entry(archive, entry, target, scratch);
}

} // namespace pixelsieve::engine::office
