#include "engine/office/OfficeExtraction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/FileNames.h"
#include "engine/OutputFolder.h"
#include "engine/image/ConversionPool.h"
#include "engine/image/ConversionTargets.h"
#include "engine/office/EntryNames.h"
#include "engine/office/ScratchFolder.h"
#include "engine/office/ZipArchive.h"
#include "platform/Parallelism.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view office_damage_text = "Office形式ではないか、ファイルが破損しています。";
constexpr std::size_t chunk_size = 1024 * 1024;

ExtractionResult error_result(const std::string& reason)
{
    return ExtractionResult::failure("エラー: " + reason);
}

ExtractionResult damage_result()
{
    return ExtractionResult::failure(std::string(office_damage_text));
}

std::string describe(const std::string& what, const fs::path& path, const std::error_code& error)
{
    return what + ": " + platform::to_utf8(path) + " (" + error.message() + ")";
}

bool path_exists(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool same_component(std::string_view a, std::string_view b)
{
    return name_key(a) == name_key(b);
}

// The reason for a failure that is not damage, with the entry it concerns.
std::string entry_reason(const std::string& entry_name, const ZipFailure& failure)
{
    if (failure.is_encryption())
        return "暗号化されたエントリは展開できません: " + entry_name + " (" + failure.reason + ")";
    if (failure.is_unsupported_method())
        return "対応していない圧縮方式です: " + entry_name + " (" + failure.reason + ")";
    return entry_name + ": " + failure.reason;
}

// One central-directory entry with its name made safe.
struct PlannedEntry {
    std::uint64_t index = 0;
    std::string display_name;            // decoded, for messages
    std::vector<std::string> components; // relative to the work folder
    bool is_folder = false;
    std::uint64_t size = 0;
};

// True when `entry` lies at or below `folder` (two components, e.g. word/media).
bool lies_below(const PlannedEntry& entry, const std::vector<std::string>& folder, bool strictly)
{
    if (entry.components.size() < folder.size() + (strictly ? 1 : 0))
        return false;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (!same_component(entry.components[i], folder[i]))
            return false;
    return true;
}

fs::path join(const fs::path& base, const std::vector<std::string>& components)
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

// Streams one entry's data to `target` (or only through its CRC-32 check when `target` is
// empty). Returns the failure, if any.
std::optional<ExtractionResult> copy_entry(const ZipArchive& archive, const PlannedEntry& entry,
                                           const fs::path& target, std::vector<char>& buffer)
{
    ZipFailure zip_failure;
    const auto reader = archive.open_entry(entry.index, zip_failure);
    if (!reader)
        return zip_failure.is_damage()
                   ? damage_result()
                   : error_result(entry_reason(entry.display_name, zip_failure));

    std::ofstream out;
    if (!target.empty()) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error)
            return error_result(describe("フォルダを作成できません", target.parent_path(), error));
        // The work folder is ours and fresh; a name already taken means a clash of entry
        // names, and we never write through a link.
        if (path_exists(target))
            return error_result(describe("ファイルを書き込めません", target,
                                         std::make_error_code(std::errc::file_exists)));
        errno = 0;
        out.open(target, std::ios::binary | std::ios::trunc);
        if (!out)
            return error_result(
                describe("ファイルを書き込めません", target,
                         std::error_code(errno ? errno : EIO, std::generic_category())));
    }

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
                return error_result(
                    describe("ファイルを書き込めません", target,
                             std::error_code(errno ? errno : EIO, std::generic_category())));
        }
    }
    if (total != entry.size)
        return damage_result();
    if (out.is_open()) {
        errno = 0;
        out.close();
        if (out.fail())
            return error_result(
                describe("ファイルを書き込めません", target,
                         std::error_code(errno ? errno : EIO, std::generic_category())));
    }
    return std::nullopt;
}

// What unpack_entry needs to know of the whole package.
struct EntryPlan {
    const std::vector<PlannedEntry>& entries;
    const std::optional<std::vector<std::string>>& media;
    const std::map<std::string, std::uint64_t>& last_of_name; // media file key -> entry index
    const fs::path& work_folder;
};

// One entry: a media folder is created, a media file written (the last of its name), any
// other file read through its CRC-32 check. Returns the failure, if any.
std::optional<ExtractionResult> unpack_entry(const ZipArchive& archive, const EntryPlan& plan,
                                             const PlannedEntry& entry, std::vector<char>& buffer)
{
    const bool in_media = plan.media && lies_below(entry, *plan.media, !entry.is_folder);
    if (entry.is_folder) {
        if (in_media) {
            const fs::path folder = join(plan.work_folder, entry.components);
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                return error_result(describe("フォルダを作成できません", folder, error));
        }
        return std::nullopt;
    }
    const bool written = in_media && plan.last_of_name.at(key_of(entry.components)) == entry.index;
    const fs::path target = written ? join(plan.work_folder, entry.components) : fs::path();
    return copy_entry(archive, entry, target, buffer);
}

// True when writing the media files in any order gives what entry order gives: no written
// file's path is also a folder on the way to another entry.
bool order_free(const EntryPlan& plan)
{
    if (!plan.media)
        return true;
    std::set<std::string> folders;
    for (const auto& entry : plan.entries) {
        if (!lies_below(entry, *plan.media, !entry.is_folder))
            continue;
        std::string key;
        const std::size_t depth = entry.components.size() - (entry.is_folder ? 0 : 1);
        for (std::size_t i = 0; i < depth; ++i) {
            key += name_key(entry.components[i]);
            key += '/';
            folders.insert(key);
        }
    }
    for (const auto& [key, index] : plan.last_of_name)
        if (folders.count(key))
            return false;
    return true;
}

// Unpacks every entry on a few threads, each with the archive opened anew (libzip reads one
// archive from one thread at a time). True when every entry succeeded; false when any
// failed, when the package is too small to be worth it, or when the entries' order matters.
bool unpack_in_parallel(const fs::path& document, const ZipArchive& archive, const EntryPlan& plan)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : plan.entries)
        bytes += std::min<std::uint64_t>(entry.size, std::uint64_t{1} << 40);
    const int threads = std::min(platform::thread_budget(), 4);
    if (threads < 2 || plan.entries.size() < 8 || bytes < (std::uint64_t{4} << 20) ||
        !order_free(plan))
        return false;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](const ZipArchive* own) {
        try {
            std::unique_ptr<ZipArchive> opened;
            if (!own) {
                ZipFailure failure;
                opened = ZipArchive::open(document, failure);
                if (!opened) {
                    failed = true;
                    return;
                }
                own = opened.get();
            }
            std::vector<char> buffer(chunk_size);
            while (!failed) {
                const std::size_t index = next++;
                if (index >= plan.entries.size())
                    break;
                if (unpack_entry(*own, plan, plan.entries[index], buffer))
                    failed = true;
            }
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back(work, nullptr);
    } catch (...) {
        failed = true; // no thread to be had: the plain pass does it all
    }
    work(&archive);
    for (auto& helper : helpers)
        helper.join();
    return !failed;
}

// Empties the work folder of what a failed pass left.
std::optional<ExtractionResult> renew_work_folder(const fs::path& work_folder)
{
    std::error_code error;
    fs::remove_all(work_folder, error);
    if (!error)
        fs::create_directories(work_folder, error);
    if (error)
        return error_result(describe("作業フォルダを作成できません", work_folder, error));
    return std::nullopt;
}

// Unpacks the first media folder into the work folder, moves it into place and converts.
// The document is read in place, read-only, rather than through a copy in the work folder:
// no result differs, and a large document isn't copied for nothing.
ExtractionResult unpack_and_move(const fs::path& document, const fs::path& work_folder,
                                 const fs::path& output_folder, std::string_view conversion_format,
                                 LogSink& message_queue)
{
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

    // The first media folder that the unpacked package would hold.
    std::optional<std::vector<std::string>> media;
    for (const char* application : {"word", "xl", "ppt"}) {
        const std::vector<std::string> candidate{application, "media"};
        const bool exists = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return lies_below(entry, candidate, !entry.is_folder);
        });
        if (exists) {
            media = candidate;
            break;
        }
    }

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
    const fs::space_info space = fs::space(work_folder, error);
    if (error)
        return error_result(describe("空き容量を調べられません", work_folder, error));
    const std::uint64_t reserve = std::min<std::uint64_t>(space.available / 10, 1ull << 30);
    if (declared > space.available - reserve)
        return error_result("展開に必要な空き容量がありません (必要 " + std::to_string(declared) +
                            " バイト、空き " + std::to_string(space.available) + " バイト)");

    // Only the media folder's files can reach the output; the other entries are read through
    // their CRC-32 check but not written. Of entries with one name the last wins.
    std::map<std::string, std::uint64_t> last_of_name;
    if (media)
        for (const auto& entry : entries)
            if (!entry.is_folder && lies_below(entry, *media, true))
                last_of_name[key_of(entry.components)] = entry.index;

    const EntryPlan plan{entries, media, last_of_name, work_folder};
    if (!unpack_in_parallel(document, *archive, plan)) {
        // Nothing of a failed parallel pass stays: one pass in entry order decides which
        // failure the document reports, as it would have alone.
        if (auto failure = renew_work_folder(work_folder))
            return *failure;
        std::vector<char> buffer(chunk_size);
        for (const auto& entry : entries)
            if (auto failure = unpack_entry(*archive, plan, entry, buffer))
                return *failure;
    }
    archive.reset();

    if (!media)
        return ExtractionResult::no_media();

    const fs::path media_folder = join(work_folder, *media);
    fs::create_directories(media_folder, error);
    if (error)
        return error_result(describe("フォルダを作成できません", media_folder, error));
    const OutputFolderOutcome cleared = clear_output_folder(output_folder, document);
    switch (cleared.clash) {
    case OutputFolderClash::none:
        break;
    case OutputFolderClash::not_a_folder:
        return error_result("出力フォルダの場所にフォルダではないものがあります: " +
                            platform::to_utf8(output_folder));
    case OutputFolderClash::holds_document:
        return error_result("文書が古い出力フォルダの中にあるため置き換えられません: " +
                            platform::to_utf8(output_folder));
    case OutputFolderClash::cannot_remove:
        return error_result(
            describe("古い出力フォルダを削除できません", output_folder, cleared.error));
    }
    fs::rename(media_folder, output_folder, error);
    if (error)
        return error_result(describe("出力フォルダに移せません", output_folder, error));

    if (conversion_format != "None") {
        // Every entry's name is taken; the files' targets are decided before any conversion
        // runs, so that pictures whose new names would meet (image1.png, image1.gif) all
        // survive and the threads can't change which file ends up where.
        std::vector<fs::path> entries;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(output_folder, error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(it->path());
            std::error_code ignored;
            if (it->symlink_status(ignored).type() == fs::file_type::regular)
                files.push_back(it->path());
        }
        if (error)
            return error_result(describe("出力フォルダを一覧できません", output_folder, error));
        std::sort(files.begin(), files.end());
        ConversionPool conversions(std::string(conversion_format), message_queue,
                                   platform::thread_budget());
        for (auto& planned : plan_conversion_targets(files, entries, conversion_format)) {
            if (planned.failure)
                conversions.add_failed("画像変換失敗: " + file_name_utf8(planned.source) + " (" +
                                       *planned.failure + ")");
            else
                conversions.add(ConversionTask{planned.source, planned.target, {}});
        }
        conversions.finish();
    }
    return ExtractionResult::output_folder(output_folder);
}

ExtractionResult extract(const fs::path& target_file_path, const fs::path& output_base_path,
                         std::string_view conversion_format, LogSink& message_queue)
{
    const std::string document_stem = stem(file_name_utf8(target_file_path));
    const fs::path output_folder = output_folder_for(output_base_path, target_file_path);

    ScratchFolderClaim claimed = ScratchFolder::claim(output_base_path, document_stem);
    if (!claimed.folder)
        return error_result(claimed.failure);
    ScratchFolder& work_folder = *claimed.folder;

    ExtractionResult result = unpack_and_move(target_file_path, work_folder.path(), output_folder,
                                              conversion_format, message_queue);
    // A work folder that stays behind fails the document, whatever the unpacking gave.
    if (auto failure = work_folder.remove())
        return error_result(*failure);
    return result;
}

} // namespace

ExtractionResult extract_from_office(const std::filesystem::path& target_file_path,
                                     const std::filesystem::path& output_base_path,
                                     std::string_view conversion_format, LogSink& message_queue)
{
    try {
        return extract(target_file_path, output_base_path, conversion_format, message_queue);
    } catch (const std::exception& exception) {
        return error_result(exception.what());
    } catch (...) {
        return error_result("予期しない例外");
    }
}

} // namespace pixelsieve::engine
