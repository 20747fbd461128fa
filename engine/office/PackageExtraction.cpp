#include "engine/office/PackageExtraction.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "engine/FileNames.h"
#include "engine/PictureLedger.h"
#include "engine/image/ConversionPool.h"
#include "engine/image/ConversionTargets.h"
#include "engine/office/EntryNames.h"
#include "engine/office/OfficeFailures.h"
#include "engine/office/ParallelUnpack.h"
#include "engine/office/ScratchFolder.h"
#include "platform/FolderListing.h"
#include "platform/FreeSpace.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine::office {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDocumentChanged =
    "文書が読み込み中に変わりました (読み込み中に置き換えられたか書き換えられました)";

// Where the pictures are gathered in the work folder when the package has no picture folder
// of its own: nothing else is written there.
const std::vector<std::string> gathering_folder{"pictures"};

// `name`, or with "_2", "_3", ... before its extension, whichever is first not in `taken`;
// the name chosen joins `taken`.
std::string free_name(const std::string& name, std::set<std::string>& taken)
{
    std::string candidate = name;
    for (int number = 2; taken.count(name_key(candidate)); ++number)
        candidate = stem(name) + "_" + std::to_string(number) + last_extension(name);
    taken.insert(name_key(candidate));
    return candidate;
}

// Where each further picture is written: into the staging folder under its own file name,
// past the names the picture folder's own entries take.
std::map<std::uint64_t, std::vector<std::string>>
place_parts(const std::vector<PlannedEntry>& entries, const PackagePictures& pictures,
            const std::vector<std::string>& staging)
{
    std::set<std::string> taken;
    if (pictures.folder)
        for (const auto& entry : entries)
            if (lies_below(entry, *pictures.folder, true))
                taken.insert(name_key(entry.components[pictures.folder->size()]));
    std::map<std::uint64_t, std::vector<std::string>> placed;
    for (const std::uint64_t index : pictures.parts) {
        if (index >= entries.size() || placed.count(index))
            continue;
        const PlannedEntry& entry = entries[index];
        if (entry.is_folder || entry.components.empty() ||
            (pictures.folder && lies_below(entry, *pictures.folder, true)))
            continue;
        std::vector<std::string> components = staging;
        components.push_back(free_name(entry.components.back(), taken));
        placed.emplace(index, std::move(components));
    }
    return placed;
}

// `file` below `folder`, with "/" between its components.
std::string relative_name(const fs::path& folder, const fs::path& file)
{
    std::string name;
    for (const fs::path& component : file.lexically_relative(folder))
        name += (name.empty() ? "" : "/") + platform::to_utf8(component);
    return name;
}

// Tells `ledger` of every picture now in `output_folder`, in the package's entry order, with
// the part it came from; a duplicate skipped is removed again.
void admit_pictures(PictureLedger& ledger, const fs::path& output_folder,
                    const std::vector<PlannedEntry>& entries,
                    const std::optional<std::vector<std::string>>& media,
                    const std::map<std::string, std::uint64_t>& last_of_name,
                    const std::map<std::uint64_t, std::vector<std::string>>& parts,
                    std::size_t staging_depth)
{
    std::map<std::uint64_t, std::vector<std::string>> written; // index -> below the folder
    if (media)
        for (const auto& [key, index] : last_of_name)
            written.emplace(index,
                            std::vector<std::string>(entries[index].components.begin() +
                                                         static_cast<std::ptrdiff_t>(media->size()),
                                                     entries[index].components.end()));
    for (const auto& [index, components] : parts)
        written.emplace(index, std::vector<std::string>(
                                   components.begin() + static_cast<std::ptrdiff_t>(staging_depth),
                                   components.end()));
    for (const auto& [index, components] : written) {
        std::string name;
        for (const std::string& component : components)
            name += (name.empty() ? "" : "/") + component;
        const fs::path file = join_components(output_folder, components);
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(platform::long_path(file), error)))
            continue;
        PictureOrigin origin;
        origin.part = entries[index].display_name;
        if (ledger.admit_file(name, file, std::move(origin)))
            fs::remove(platform::long_path(file), error);
    }
}

// Unpacks the pictures into the work folder, moves them into place and converts.
// The document is read in place, read-only, rather than through a copy in the work folder:
// no result differs, and a large document isn't copied for nothing.
ExtractionResult unpack_and_move(const fs::path& document, ScratchFolder& scratch_folder,
                                 const fs::path& output_folder, ConversionFormat conversion_format,
                                 LogSink& message_queue, int threads, const PictureChooser& choose,
                                 PictureLedger* ledger)
{
    const fs::path& work_folder = scratch_folder.path();
    ZipFailure zip_failure;
    auto archive = ZipArchive::open(document, zip_failure);
    if (!archive)
        return zip_failure.is_damage() ? damage_result()
                                       : error_result("文書を開けません: " + zip_failure.reason);

    std::vector<PlannedEntry> entries;
    const std::uint64_t count = archive->entry_count();
    for (std::uint64_t index = 0; index < count; ++index) {
        const auto stored = archive->entry(index, zip_failure);
        if (!stored)
            return zip_failure.is_damage() ? damage_result() : error_result(zip_failure.reason);
        PlannedEntry entry;
        entry.index = index;
        entry.display_name = decode_entry_name(stored->raw_name);
        entry.components = sanitise_entry_name(entry.display_name);
        entry.is_folder = is_folder_entry_name(stored->raw_name);
        entry.size = stored->size;
        entries.push_back(std::move(entry));
    }

    const PackagePictures pictures = choose(*archive, entries);
    if (pictures.failure)
        return *pictures.failure;
    const std::optional<std::vector<std::string>>& media = pictures.folder;
    const std::vector<std::string>& staging = media ? *media : gathering_folder;
    const std::map<std::uint64_t, std::vector<std::string>> parts =
        place_parts(entries, pictures, staging);

    // Unpacking everything would need the declared total on this volume. No entry is written
    // beyond its declared size (see copy_entry), so refusing what can't fit with a reserve to
    // spare bounds what a hostile package (a zip bomb) can write: the volume keeps a tenth of
    // its free space, at most 1 GiB, for everything else.
    std::uint64_t declared = 0;
    for (const auto& entry : entries)
        if (!entry.is_folder)
            declared = entry.size > std::numeric_limits<std::uint64_t>::max() - declared
                           ? std::numeric_limits<std::uint64_t>::max()
                           : declared + entry.size;
    std::error_code error;
    const fs::space_info space = platform::free_space(work_folder, error);
    if (error)
        return error_result(describe("空き容量を調べられません", work_folder, error));
    const std::uint64_t reserve = std::min<std::uint64_t>(space.available / 10, 1ull << 30);
    if (declared > space.available - reserve)
        return error_result("展開に必要な空き容量がありません (必要 " + std::to_string(declared) +
                            " バイト、空き " + std::to_string(space.available) + " バイト)");

    // Only the pictures can reach the output; the other entries are read through their
    // CRC-32 check but not written. Of entries with one name the last wins.
    std::map<std::string, std::uint64_t> last_of_name;
    if (media)
        for (const auto& entry : entries)
            if (!entry.is_folder && lies_below(entry, *media, true))
                last_of_name[key_of(entry.components)] = entry.index;

    const EntryPlan plan{entries, media, last_of_name, work_folder, parts};
    switch (unpack_in_parallel(document, *archive, plan, threads, &message_queue)) {
    case ParallelUnpack::done:
        break;
    case ParallelUnpack::document_changed:
        return error_result(kDocumentChanged);
    case ParallelUnpack::in_order: {
        // Nothing of a failed parallel pass stays: one pass in entry order decides which
        // failure the document reports, as it would have alone.
        if (auto failure = scratch_folder.empty())
            return error_result(*failure);
        EntryScratch scratch;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            message_queue.document_progress(static_cast<double>(i) /
                                            static_cast<double>(entries.size()));
            if (auto failure = unpack_entry(*archive, plan, entries[i], scratch))
                return *failure;
        }
        break;
    }
    }
    // Rewritten in place or replaced while read: what was unpacked may mix two versions.
    if (!archive->unchanged(document))
        return error_result(kDocumentChanged);
    archive.reset();

    if (!media && parts.empty())
        return ExtractionResult::no_media();

    const fs::path media_folder = join_components(work_folder, staging);
    fs::create_directories(platform::long_path(media_folder), error);
    if (error)
        return error_result(describe("フォルダを作成できません", media_folder, error));
    const OutputFolderOutcome cleared = clear_output_folder(output_folder, document);
    if (cleared.clash != OutputFolderClash::none)
        return error_result(describe_clash(cleared, output_folder));
    fs::rename(platform::long_path(media_folder), platform::long_path(output_folder), error);
    if (error)
        return error_result(describe("出力フォルダに移せません", output_folder, error));
    if (ledger)
        admit_pictures(*ledger, output_folder, entries, media, last_of_name, parts, staging.size());

    if (conversion_format != ConversionFormat::none) {
        // Every entry's name is taken; the files' targets are decided before any conversion
        // runs, so that pictures whose new names would meet (image1.png, image1.gif) all
        // survive and the threads can't change which file ends up where.
        std::vector<fs::path> listed_paths;
        std::vector<fs::path> files;
        const std::vector<platform::ListedEntry> listed =
            platform::list_entries(output_folder, error)
                .value_or(std::vector<platform::ListedEntry>{});
        for (const platform::ListedEntry& entry : listed) {
            listed_paths.push_back(output_folder / entry.name);
            if (entry.type == fs::file_type::regular)
                files.push_back(output_folder / entry.name);
        }
        if (error)
            return error_result(describe("出力フォルダを一覧できません", output_folder, error));
        std::sort(files.begin(), files.end());
        ConversionPool conversions(conversion_format, message_queue, threads);
        for (auto& planned : plan_conversion_targets(files, listed_paths, conversion_format)) {
            if (planned.failure)
                conversions.add_failed("画像変換失敗: " + file_name_utf8(planned.source) + " (" +
                                       *planned.failure + ")");
            else {
                conversions.add(ConversionTask{planned.source, planned.target, {}});
                if (ledger)
                    ledger->expect_conversion(relative_name(output_folder, planned.source),
                                              relative_name(output_folder, planned.target));
            }
        }
        conversions.finish();
    }
    return ExtractionResult::output_folder(output_folder);
}

} // namespace

ExtractionResult extract_package_into(const fs::path& document, const OutputTarget& target,
                                      ConversionFormat conversion_format, LogSink& message_queue,
                                      int threads, const PictureChooser& choose)
{
    try {
        const std::string document_stem = stem(file_name_utf8(document));
        ScratchFolderClaim claimed =
            ScratchFolder::claim(target.folder.parent_path(), document_stem, target.reserved);
        if (!claimed.folder)
            return error_result(claimed.failure);
        ScratchFolder& work_folder = *claimed.folder;

        ExtractionResult result =
            unpack_and_move(document, work_folder, target.folder, conversion_format, message_queue,
                            threads, choose, target.pictures);
        // A work folder that stays behind fails the document, whatever the unpacking gave.
        if (auto failure = work_folder.remove())
            return error_result(*failure);
        return result;
    } catch (const std::exception& exception) {
        return error_result(exception.what());
    } catch (...) {
        return error_result("予期しない例外");
    }
}

} // namespace pixelsieve::engine::office
