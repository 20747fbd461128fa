/*
 * Turns a binary Office document into a folder of picture files. extract_from_legacy_office works
 * out the target folder and hands over to extract_from_legacy_office_into, which runs extract
 * behind a catch-all. There, read_legacy_pictures pushes pictures one at a time into a
 * BuiltFolder, which drops duplicates and writes the rest into a work folder beside the target.
 * Conversion runs inside that work folder and the finished folder is put in place last, so a
 * failure before that leaves an existing target as it was. extract then removes the work folder,
 * on success and on a reported failure alike.
 */
#include "engine/legacy/LegacyExtraction.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/FileNames.h"
#include "engine/PictureLedger.h"
#include "engine/image/ConversionPool.h"
#include "engine/image/ConversionTargets.h"
#include "engine/legacy/CompoundFile.h"
#include "engine/legacy/LegacyPictures.h"
#include "engine/office/OfficeFailures.h"
#include "engine/office/ScratchFolder.h"
#include "platform/FolderListing.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

using legacy::BlipPicture;
using legacy::CompoundFailure;
using legacy::CompoundFile;
using legacy::LegacyPictures;
using office::damage_result;
using office::describe;
using office::error_result;

constexpr const char* kEncrypted =
    "文書が暗号化されています。パスワードで保護されたファイルには対応していません";

// Writes `bytes` whole, or removes what was written: a half-written picture is no picture.
std::optional<std::string> write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(platform::long_path(path), std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a disk that fills up at this point still shows in the
    // stream state tested below.
    if (out)
        out.close();
    if (!out) {
        // errno is saved first, because close and remove may overwrite it. The file is closed
        // before it is removed, since Windows refuses to delete a file that this stream still
        // holds open.
        const int error = errno;
        out.close();
        std::error_code ignored;
        fs::remove(platform::long_path(path), ignored);
        return "ファイルを書き込めません: " + platform::to_utf8(path) + " (" +
               std::generic_category().message(error) + ")";
    }
    return std::nullopt;
}

// The pictures' folder, built beside in a work folder of its own on first use.
class BuiltFolder {
  public:
    BuiltFolder(const fs::path& document, const OutputTarget& target)
        : document_(document), target_(target)
    {
    }

    // Serves as the sink of read_legacy_pictures. Returning nothing means go on, for a duplicate
    // too; a returned reason stops the walk and fails the document.
    std::optional<std::string> add(const BlipPicture& picture)
    {
        // The work folder is claimed by the first picture, so a document without pictures creates
        // nothing on disk. The folder inside it already bears the target's own name.
        if (!scratch_) {
            ScratchFolderClaim claimed = ScratchFolder::claim(
                target_.folder.parent_path(), stem(file_name_utf8(document_)), target_.reserved);
            if (!claimed.folder)
                return claimed.failure;
            scratch_.emplace(std::move(*claimed.folder));
            folder_ = scratch_->path() / target_.folder.filename();
            std::error_code error;
            fs::create_directory(platform::long_path(folder_), error);
            if (error)
                return describe("フォルダを作成できません", folder_, error);
        }
        // A picture placed several times is stored once per place (a Word document keeps a
        // copy for each inline use): it is written once, as a package's media folder holds it.
        const std::size_t key = std::hash<std::string>{}(picture.bytes);
        // The hash merely picks candidates; extension and bytes decide, so two pictures that share
        // a hash are both kept. Earlier bytes are read back from disk rather than held in memory.
        // An earlier file that can't be read comes back as "", so a non-empty picture is then
        // written again instead of being dropped.
        const auto [first, last] = written_.equal_range(key);
        for (auto earlier = first; earlier != last; ++earlier)
            if (earlier->second.extension == picture.extension &&
                written_bytes(earlier->second.file) == picture.bytes)
                return std::nullopt;
        // Counted after the duplicate check, which keeps the numbers free of gaps: pictures A, A,
        // B become image1 and image2.
        ++count_;
        const std::string name = "image" + std::to_string(count_) + "." + picture.extension;
        const fs::path file = folder_ / platform::from_utf8(name);
        if (target_.pictures) {
            // Equal pictures were left out above already, so none is skipped here.
            PictureOrigin origin;
            origin.picture = count_;
            target_.pictures->admit(name, picture.bytes, std::move(origin));
        }
        if (auto failed = write_file(file, picture.bytes))
            return failed;
        // Recorded once the write has succeeded, so a later duplicate is never dropped in favour
        // of a file that failed.
        written_.emplace(key, Written{file, picture.extension});
        return std::nullopt;
    }

    int count() const { return count_; }
    const fs::path& folder() const { return folder_; }

    // Removes the work folder with whatever stayed in it. Returns why it could not, or nothing.
    std::optional<std::string> remove() { return scratch_ ? scratch_->remove() : std::nullopt; }

  private:
    // Both are held by reference and must outlive this object; extract's parameters do.
    const fs::path& document_;
    const OutputTarget& target_;
    struct Written {
        fs::path file;
        std::string extension;
    };
    // The bytes of a picture written before, read back ("" when it can't be read).
    static std::string written_bytes(const fs::path& file)
    {
        std::ifstream in(platform::long_path(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Empty until the first add, which is how remove knows that there is nothing to delete.
    std::optional<ScratchFolder> scratch_;
    fs::path folder_;
    int count_ = 0;
    std::unordered_multimap<std::size_t, Written> written_; // by the hash of their bytes
};

// Converts every file of `folder` as the Office extraction does its media folder.
std::optional<std::string> convert_all(const fs::path& folder, ConversionFormat conversion_format,
                                       LogSink& message_queue, int threads, PictureLedger* ledger)
{
    std::error_code error;
    std::vector<fs::path> entries;
    std::vector<fs::path> files;
    const std::vector<platform::ListedEntry> listed =
        platform::list_entries(folder, error).value_or(std::vector<platform::ListedEntry>{});
    // A failed listing was turned into an empty list above, so this test is what tells it from a
    // folder that is really empty.
    if (error)
        return describe("出力フォルダを一覧できません", folder, error);
    // `entries` takes the names of all kinds of entry, `files` just the regular files that are to
    // be converted; the planner gets both.
    for (const platform::ListedEntry& entry : listed) {
        entries.push_back(folder / entry.name);
        if (entry.type == fs::file_type::regular)
            files.push_back(folder / entry.name);
    }
    // The file system may list in whatever order it likes; sorting makes the plan repeatable. The
    // order is that of the path text, so image10.png comes before image2.png.
    std::sort(files.begin(), files.end());
    ConversionPool conversions(conversion_format, message_queue, threads);
    for (auto& planned : plan_conversion_targets(files, entries, conversion_format)) {
        // A picture without a usable target is reported to the pool and the loop goes on, so it
        // doesn't cost the document its other pictures.
        if (planned.failure)
            conversions.add_failed("画像変換失敗: " + file_name_utf8(planned.source) + " (" +
                                   *planned.failure + ")");
        else {
            conversions.add(ConversionTask{planned.source, planned.target, {}});
            if (ledger)
                ledger->expect_conversion(file_name_utf8(planned.source),
                                          file_name_utf8(planned.target));
        }
    }
    conversions.finish();
    return std::nullopt;
}

// Reads, converts and places, in that order. Each early return leaves the target folder alone;
// what was already written stays in the work folder for extract to remove.
ExtractionResult extract_pictures(const fs::path& document, BuiltFolder& built,
                                  const OutputTarget& target, ConversionFormat conversion_format,
                                  LogSink& message_queue, int threads)
{
    CompoundFailure failure;
    auto file = CompoundFile::open(document, failure);
    if (!file)
        return failure.damaged ? damage_result() : error_result(failure.reason);

    // The sink runs during this call, so the pictures are on disk when it returns, even those that
    // came before a damaged spot.
    const LegacyPictures read = legacy::read_legacy_pictures(
        *file, [&built](BlipPicture&& picture) { return built.add(picture); });
    file.reset();
    // The outcome is judged before the count: an encrypted or broken document that gave no picture
    // must not pass for one that has none.
    switch (read.outcome) {
    case LegacyPictures::Outcome::done:
        break;
    case LegacyPictures::Outcome::damaged:
        return damage_result();
    case LegacyPictures::Outcome::encrypted:
        return error_result(kEncrypted);
    case LegacyPictures::Outcome::failed:
        return error_result(read.reason);
    }
    // Without a picture, built.folder() is still an empty path, so neither the conversion nor the
    // placing below may be reached.
    if (built.count() == 0)
        return ExtractionResult::no_media();

    if (conversion_format != ConversionFormat::none)
        if (auto failed = convert_all(built.folder(), conversion_format, message_queue, threads,
                                      target.pictures))
            return error_result(*failed);
    if (auto failed =
            put_built_folder_in_place(built.folder(), target.folder, document, true, built.count()))
        return error_result(*failed);
    return ExtractionResult::output_folder(target.folder);
}

ExtractionResult extract(const fs::path& document, const OutputTarget& target,
                         ConversionFormat conversion_format, LogSink& message_queue, int threads)
{
    // `built` lives out here so that the work folder can be removed after extract_pictures has
    // returned by whichever path.
    BuiltFolder built(document, target);
    ExtractionResult result =
        extract_pictures(document, built, target, conversion_format, message_queue, threads);
    // A work folder that stays behind fails the document, whatever the pictures gave.
    if (auto failure = built.remove())
        return error_result(*failure);
    return result;
}

} // namespace

ExtractionResult extract_from_legacy_office(const std::filesystem::path& target_file_path,
                                            const std::filesystem::path& output_base_path,
                                            ConversionFormat conversion_format,
                                            LogSink& message_queue, int threads)
{
    try {
        // The temporary OutputTarget lasts until this whole expression ends, which covers the
        // references that BuiltFolder keeps to it.
        return extract_from_legacy_office_into(
            target_file_path,
            OutputTarget{output_folder_for(output_base_path, target_file_path), {}},
            conversion_format, message_queue, threads);
    } catch (const std::exception& exception) {
        // Reached when working out the output folder throws; the call itself turns its exceptions
        // into results.
        return error_result(exception.what());
    }
}

ExtractionResult extract_from_legacy_office_into(const std::filesystem::path& target_file_path,
                                                 const OutputTarget& target,
                                                 ConversionFormat conversion_format,
                                                 LogSink& message_queue, int threads)
{
    try {
        return extract(target_file_path, target, conversion_format, message_queue, threads);
    } catch (const std::exception& exception) {
        return error_result(exception.what());
    } catch (...) {
        return error_result("予期しない例外");
    }
}

} // namespace pixelsieve::engine
