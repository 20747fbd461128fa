#include "engine/office/EntryPlan.h"

#include <cerrno>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>

#include "engine/FileNames.h"
#include "engine/office/OfficeFailures.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine::office {

namespace fs = std::filesystem;

namespace {

bool path_exists(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool same_component(std::string_view a, std::string_view b)
{
    return name_key(a) == name_key(b);
}

std::optional<ExtractionResult> write_failure(const fs::path& target)
{
    return error_result(describe("ファイルを書き込めません", target,
                                 std::error_code(errno ? errno : EIO, std::generic_category())));
}

// Opens `target` for writing, with the folders above it (not looked at again when they are
// `folder_made`, which then names them). Returns the failure, if any.
std::optional<ExtractionResult> open_target(const fs::path& target, std::ofstream& out,
                                            fs::path& folder_made)
{
    if (target.parent_path() != folder_made) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error)
            return error_result(describe("フォルダを作成できません", target.parent_path(), error));
        folder_made = target.parent_path();
    }
    // The work folder is ours and fresh; a name already taken means a clash of entry
    // names, and we never write through a link.
    if (path_exists(target))
        return error_result(describe("ファイルを書き込めません", target,
                                     std::make_error_code(std::errc::file_exists)));
    errno = 0;
    out.open(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return write_failure(target);
    return std::nullopt;
}

// Writes data already checked whole to `target` (nothing when `target` is empty).
std::optional<ExtractionResult> write_whole(std::span<const char> data, const fs::path& target,
                                            fs::path& folder_made)
{
    if (target.empty())
        return std::nullopt;
    std::ofstream out;
    if (auto failure = open_target(target, out, folder_made))
        return failure;
    errno = 0;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out)
        return write_failure(target);
    errno = 0;
    out.close();
    if (out.fail())
        return write_failure(target);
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

    std::ofstream out;
    if (!target.empty())
        if (auto failure = open_target(target, out, scratch.folder_made))
            return failure;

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
        if (out.is_open()) {
            errno = 0;
            out.write(buffer.data(), static_cast<std::streamsize>(*count));
            if (!out)
                return write_failure(target);
        }
    }
    if (total != entry.size)
        return damage_result();
    if (out.is_open()) {
        errno = 0;
        out.close();
        if (out.fail())
            return write_failure(target);
    }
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
            fs::create_directories(folder, error);
            if (error)
                return error_result(describe("フォルダを作成できません", folder, error));
        }
        return std::nullopt;
    }
    const bool written = in_media && plan.last_of_name.at(key_of(entry.components)) == entry.index;
    const fs::path target =
        written ? join_components(plan.work_folder, entry.components) : fs::path();
    return copy_entry(archive, entry, target, scratch);
}

} // namespace pixelsieve::engine::office
