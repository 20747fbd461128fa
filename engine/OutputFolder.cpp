/*
 * Puts a finished folder of pictures where a document's output folder belongs, removing an old one
 * only after checking that it is a real folder and does not hold the document.
 * put_built_folder_in_place leads: it decides whether anything may be replaced, has
 * clear_output_folder make room, then renames the built folder into place. A refusal travels as an
 * outcome until describe_clash turns it into the message handed back. No state is kept between
 * calls.
 */
#include "engine/OutputFolder.h"

#include <algorithm>
#include <iterator>

#include "engine/FileNames.h"
#include "platform/LongPath.h"
#include "platform/ResolvedPath.h"
#include "platform/TreeRemoval.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

bool same_component(const fs::path& a, const fs::path& b)
{
    return name_key(platform::to_utf8(a)) == name_key(platform::to_utf8(b));
}

} // namespace

bool lies_inside(const fs::path& path, const fs::path& folder)
{
    // Resolved at any length: a path that could not be told would skip the guard before an
    // old output folder is removed.
    const fs::path inner = platform::resolved_path(path);
    const fs::path outer = platform::resolved_path(folder);
    auto in = inner.begin();
    // Compares whole components, not text: /a/b/c against /a/b uses up the folder with c left
    // over, so it lies inside, while /a/bc fails at bc.
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (out->empty() && std::next(out) == outer.end())
            break; // a trailing separator
        if (in == inner.end() || !same_component(*in, *out))
            return false;
    }
    // Something must be left over, so a path equal to the folder does not count as inside it.
    return in != inner.end();
}

OutputFolderOutcome clear_output_folder(const fs::path& output_folder, const fs::path& document)
{
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder ends as not_a_folder and its
    // target is left alone.
    const fs::file_status status = fs::symlink_status(platform::long_path(output_folder), error);
    // Tested before `error`, which some standard libraries also set when nothing is there.
    if (status.type() == fs::file_type::not_found)
        return {};
    if (error)
        return {OutputFolderClash::cannot_remove, error};
    if (status.type() != fs::file_type::directory)
        return {OutputFolderClash::not_a_folder, {}};
    if (lies_inside(document, output_folder))
        return {OutputFolderClash::holds_document, {}};
    if (!platform::remove_tree(output_folder, error))
        return {OutputFolderClash::cannot_remove, error};
    return {};
}

std::string describe_clash(const OutputFolderOutcome& outcome, const fs::path& output_folder)
{
    switch (outcome.clash) {
    case OutputFolderClash::not_a_folder:
        return "出力フォルダの場所にフォルダではないものがあります: " +
               platform::to_utf8(output_folder);
    case OutputFolderClash::holds_document:
        return "文書が古い出力フォルダの中にあるため置き換えられません: " +
               platform::to_utf8(output_folder);
    case OutputFolderClash::cannot_remove:
        return "古い出力フォルダを削除できません: " + platform::to_utf8(output_folder) + " (" +
               outcome.error.message() + ")";
    case OutputFolderClash::none:
        break;
    }
    return {};
}

std::optional<std::string> put_built_folder_in_place(const fs::path& built,
                                                     const fs::path& output_folder,
                                                     const fs::path& document, bool complete,
                                                     int image_count)
{
    std::error_code error;
    // A status that can't be read counts as an old folder, so an incomplete build then replaces
    // nothing.
    const bool had_old = fs::symlink_status(platform::long_path(output_folder), error).type() !=
                         fs::file_type::not_found;
    if (!complete && (had_old || image_count == 0))
        return std::nullopt;
    const OutputFolderOutcome cleared = clear_output_folder(output_folder, document);
    if (cleared.clash != OutputFolderClash::none)
        return describe_clash(cleared, output_folder);
    if (image_count == 0)
        return std::nullopt;
    // A failed rename leaves the pictures in `built`, which is not deleted here.
    fs::rename(platform::long_path(built), platform::long_path(output_folder), error);
    if (error)
        return "出力フォルダに移せません: " + platform::to_utf8(output_folder) + " (" +
               error.message() + ")";
    return std::nullopt;
}

} // namespace pixelsieve::engine
