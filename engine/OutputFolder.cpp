#include "engine/OutputFolder.h"

#include <algorithm>
#include <iterator>

#include "engine/FileNames.h"
#include "platform/LongPath.h"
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
    std::error_code error;
    const fs::path inner = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const fs::path outer = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (out->empty() && std::next(out) == outer.end())
            break; // a trailing separator
        if (in == inner.end() || !same_component(*in, *out))
            return false;
    }
    return in != inner.end();
}

OutputFolderOutcome clear_output_folder(const fs::path& output_folder, const fs::path& document)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(platform::long_path(output_folder), error);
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

} // namespace pixelsieve::engine
