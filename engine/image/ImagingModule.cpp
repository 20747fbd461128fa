/*
 * Gets the image libraries' entry and passes conversions through it. The first convert() runs
 * load(), which takes an entry linked into the program or tries the candidate files in order; the
 * outcome, an entry or a failure text, is kept in a static that later calls share. Without an
 * entry, convert() itself does what a failed conversion owes its caller: it removes the temporary
 * rendition, writes a source that exists only as pixels, and names the source in the failure text.
 */
#include "engine/image/ImagingModule.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <QLibrary>
#include <QString>

#include "engine/FileNames.h"
#include "engine/image/ImagingEntry.h"
#include "engine/image/PngRowWriter.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"

#if PIXELSIEVE_IMAGING_MODULE
// Weak: defined only where the image libraries' side is linked in (the tests); elsewhere the
// module is loaded.
extern "C" [[gnu::weak]] const pixelsieve::engine::ImagingEntry* pixelsieve_imaging_entry();
#endif

namespace pixelsieve::engine {

namespace {

struct Loaded {
    const ImagingEntry* entry = nullptr;
    std::string failure; // why there is no entry
    // The module's, held for the process and never unloaded: the libraries it brings keep
    // threads and state.
    QLibrary* library = nullptr;
};

#if PIXELSIEVE_IMAGING_MODULE
// Where the module may lie: named by PIXELSIEVE_IMAGING_MODULE (the tests), beside the
// program (the build tree), or where it is installed.
std::vector<QString> module_candidates()
{
    std::vector<QString> candidates;
    const QString chosen = qEnvironmentVariable("PIXELSIEVE_IMAGING_MODULE");
    // A path given this way is the sole candidate: when it can't be loaded, the installed module
    // isn't tried instead.
    if (!chosen.isEmpty()) {
        candidates.push_back(chosen);
        return candidates;
    }
    const std::filesystem::path folder = platform::program_dir();
    if (folder.empty())
        return candidates;
    for (const std::filesystem::path& path :
         {folder / PIXELSIEVE_IMAGING_MODULE_NAME,
          folder / PIXELSIEVE_IMAGING_INSTALL_DIR / PIXELSIEVE_IMAGING_MODULE_NAME}) {
        // With an error_code, a path that can't be examined is passed over instead of throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            candidates.push_back(QString::fromStdString(platform::to_utf8(path)));
    }
    return candidates;
}
#endif

Loaded load()
{
#if PIXELSIEVE_IMAGING_MODULE
    // A weak symbol that nothing defines has a null address, so this asks whether the entry was
    // linked in.
    if (pixelsieve_imaging_entry)
        return {pixelsieve_imaging_entry(), {}};
    const std::vector<QString> candidates = module_candidates();
    if (candidates.empty())
        return {nullptr, std::string("the image module ") + PIXELSIEVE_IMAGING_MODULE_NAME +
                             " is neither beside the program nor where it is installed"};
    std::string failure;
    for (const QString& candidate : candidates) {
        auto library = std::make_unique<QLibrary>(candidate);
        using EntryFunction = const ImagingEntry* (*)();
        const auto function =
            library->load()
                ? reinterpret_cast<EntryFunction>(library->resolve("pixelsieve_imaging_entry"))
                : nullptr;
        const ImagingEntry* entry = function ? function() : nullptr;
        // The version is compared before convert is ever called, since another build's function
        // may take other arguments. release() leaves the QLibrary to Loaded, which doesn't delete
        // it.
        if (entry && entry->interface_version == kImagingInterfaceVersion && entry->convert)
            return {entry, {}, library.release()};
        // Each failing candidate overwrites the text, so with two files it tells of the second,
        // the installed one.
        failure = "the image module could not be loaded: " +
                  (entry ? candidate.toStdString() + " is of another build"
                         : library->errorString().toStdString());
    }
    return {nullptr, failure};
#else
    return {pixelsieve_imaging_entry(), {}};
#endif
}

} // namespace

std::optional<std::string> ImagingModule::convert(const ConversionTask& task,
                                                  ConversionFormat target_format, int threads,
                                                  ConversionMemory* memory)
{
    try {
        // Threads that arrive together wait here for one load(). A returned failure is kept too,
        // so a module installed later isn't noticed by this process.
        static const Loaded loaded = load();
        if (loaded.entry)
            return loaded.entry->convert(task, target_format, threads, memory,
                                         platform::TaskPool::current());
        std::error_code ignored;
        if (!task.pixels_from.empty())
            std::filesystem::remove(task.pixels_from, ignored);
        std::string failure = loaded.failure;
        // The picture stays, unconverted, as the extraction would have written it.
        if (task.source_from_pixels && task.pixels)
            if (auto unwritten = PngRowWriter::write_file(*task.pixels, task.source))
                failure += "; the unconverted picture could not be written either: " + *unwritten;
        return "画像変換失敗: " + file_name_utf8(task.source) + " (" + failure + ")";
    } catch (...) {
        return "画像変換失敗: (unexpected error)";
    }
}

} // namespace pixelsieve::engine
