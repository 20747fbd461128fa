/*
 * Turns the picture records of one finished document into JSON lines and carries out what the run
 * asked for after extraction. The duplicate count goes to the queue first; then the ledger is
 * finished for the output folder, and one copy of its records feeds both the manifest and the
 * observer. A manifest that can't be written costs only a log line, so the observer is still told.
 */
#include "run/PictureManifest.h"

#include <nlohmann/json.hpp>

#include "engine/FileNames.h"
#include "platform/AtomicSave.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::run {

namespace {

using json = nlohmann::ordered_json;

json text_or_null(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

// Zero and negative numbers count as unknown, so a width of 0 is written as null.
json number_or_null(int number)
{
    return number > 0 ? json(number) : json(nullptr);
}

// Unlike the fields of the line itself, an unknown part, page, object or picture is left out here,
// not written as null.
json source_of(const engine::PictureOrigin& origin)
{
    json source = json::object();
    if (!origin.part.empty())
        source["part"] = origin.part;
    if (origin.page > 0)
        source["page"] = origin.page;
    if (origin.object > 0)
        source["object"] = origin.object;
    if (origin.picture > 0)
        source["picture"] = origin.picture;
    // Placements belong to a page: with a known page the array is written even when empty, and
    // without one the key is missing.
    if (origin.page > 0) {
        json placements = json::array();
        for (const engine::PicturePlacement& placement : origin.placements)
            placements.push_back({{"x", placement.x},
                                  {"y", placement.y},
                                  {"width", placement.width},
                                  {"height", placement.height}});
        source["placements"] = std::move(placements);
    }
    return source;
}

} // namespace

std::string manifest_lines(const std::filesystem::path& document,
                           const std::filesystem::path& output_folder,
                           const std::vector<engine::PictureRecord>& records)
{
    std::string lines;
    for (const engine::PictureRecord& record : records) {
        // ordered_json keeps the keys in the order they are assigned below, so reordering these
        // statements changes the written lines.
        json line;
        line["document"] = platform::to_utf8(document);
        line["output_folder"] = platform::to_utf8(output_folder);
        line["file"] = text_or_null(record.file);
        line["duplicate_of"] = text_or_null(record.duplicate_of);
        line["source"] = source_of(record.origin);
        line["format"] = text_or_null(record.format);
        line["width"] = number_or_null(record.facts.width);
        line["height"] = number_or_null(record.facts.height);
        line["color_space"] = text_or_null(record.facts.color_space);
        line["bits_per_component"] = number_or_null(record.facts.bits_per_component);
        line["mask_applied"] = record.facts.mask_applied;
        line["sha256"] = text_or_null(record.sha256);
        line["size"] = record.size;
        // File names on Linux may hold any bytes.
        lines += line.dump(-1, ' ', false, json::error_handler_t::replace);
        // The dump is unindented and escapes line breaks inside strings, so this is the only raw
        // line feed of a record.
        lines += '\n';
    }
    return lines;
}

void finish_pictures(const std::filesystem::path& document, const engine::ExtractionResult& result,
                     engine::PictureLedger& ledger, const PictureHandling& handling,
                     MessageQueue& queue)
{
    if (const std::size_t skipped = ledger.skipped(); skipped > 0)
        queue.put(RunMessage::log("  -> 重複のため省いた画像: " + std::to_string(skipped)));
    // The duplicate count above is posted even when there is no output folder or no records are
    // kept; everything below needs both.
    if (!result.is_output_folder() || !ledger.options().keep_records)
        return;
    ledger.finish(result.folder());
    const std::vector<engine::PictureRecord> records = ledger.records();
    if (handling.write_manifest) {
        const std::filesystem::path file = result.folder() / manifest_file_name;
        std::string refused;
        // A picture already holding the manifest's name would be replaced by the save, so the
        // manifest gives way. Comparing by name_key makes the match follow the same rule as folder
        // names.
        for (const engine::PictureRecord& record : records)
            if (engine::name_key(record.file) == engine::name_key(manifest_file_name))
                refused = "同じ名前の画像があります";
        if (refused.empty()) {
            // An exception while building or saving the lines becomes the reason in the log line,
            // just as a reported save failure does.
            try {
                if (const auto failure = platform::save_atomically(
                        file, manifest_lines(document, result.folder(), records)))
                    refused = failure->reason;
            } catch (const std::exception& error) {
                refused = error.what();
            }
        }
        if (!refused.empty())
            queue.put(RunMessage::log("  -> 画像の一覧を書き出せません: " +
                                      platform::to_utf8(file) + " (" + refused + ")"));
    }
    if (handling.on_pictures) {
        // Other exceptions from the observer are dropped, so a failing listener doesn't fail the
        // document, whose manifest step is already over.
        try {
            handling.on_pictures(document, result.folder(), records);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
}

} // namespace pixelsieve::run
