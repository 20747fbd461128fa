/*
 * Chooses file names for converted pictures without creating or writing anything.
 * default_conversion_target looks at one path alone and swaps its extension, whatever else the
 * folder holds. plan_conversion_targets works on a folder's files together through one set of name
 * keys, filled first from the entries present and then with each name it gives out, so an earlier
 * source has first pick.
 */
#include "engine/image/ConversionTargets.h"

#include <set>

#include "engine/FileNames.h"
#include "engine/image/ImageConversion.h"
#include "platform/FileNameLimit.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

namespace fs = std::filesystem;

// How far the numbered names go before a file is left unconverted.
constexpr int kMostNumbers = 1000;

} // namespace

fs::path default_conversion_target(const fs::path& image_path, ConversionFormat target_format)
{
    return image_path.parent_path() /
           platform::from_utf8(stem(file_name_utf8(image_path)) + "." +
                               std::string(conversion_extension(target_format)));
}

std::vector<ConversionTarget> plan_conversion_targets(const std::vector<fs::path>& sources,
                                                      const std::vector<fs::path>& taken,
                                                      ConversionFormat format)
{
    std::set<std::string> used;
    for (const auto& path : taken)
        used.insert(name_key(file_name_utf8(path)));
    for (const auto& path : sources)
        used.insert(name_key(file_name_utf8(path)));

    const std::string extension = "." + std::string(conversion_extension(format));
    std::vector<ConversionTarget> targets;
    targets.reserve(sources.size());
    for (const auto& source : sources) {
        ConversionTarget planned{source, {}, std::nullopt};
        const std::string name = file_name_utf8(source);
        const std::string own_stem = stem(name);
        const std::string plain = own_stem + extension;
        std::string chosen;
        // A source's own name is in the set too, so it has to be let through here: with the
        // extension ".png", "a.png" keeps "a.png". If "a.jpg" has already been given "a.png",
        // "a.gif" goes to the else branch.
        if (name_key(plain) == name_key(name) || !used.count(name_key(plain))) {
            chosen = plain;
        } else {
            const std::string old_extension = last_extension(name);
            const std::string base =
                old_extension.empty() ? own_stem : own_stem + "_" + old_extension.substr(1);
            // Without an extension the plain name is the first candidate, already taken.
            for (int number = old_extension.empty() ? 2 : 1;
                 number <= kMostNumbers && chosen.empty(); ++number) {
                // For "a.gif" the candidates are "a_gif.png", "a_gif_2.png" and so on up to
                // "a_gif_1000.png".
                const std::string candidate =
                    (number == 1 ? base : base + "_" + std::to_string(number)) + extension;
                if (!used.count(name_key(candidate)))
                    chosen = candidate;
            }
        }
        if (chosen.empty()) {
            planned.failure = "every name for the converted file is taken in the folder";
        } else if (!platform::name_fits(chosen)) {
            planned.failure = "the name for the converted file, " + chosen +
                              ", is longer than a file name may be";
        } else {
            // Reserved only once the name is accepted; a source that fails takes no name from
            // those after it.
            used.insert(name_key(chosen));
            planned.target = source.parent_path() / platform::from_utf8(chosen);
        }
        targets.push_back(std::move(planned));
    }
    return targets;
}

} // namespace pixelsieve::engine
