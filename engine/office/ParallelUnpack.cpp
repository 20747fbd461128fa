#include "engine/office/ParallelUnpack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/FileNames.h"
#include "platform/TaskPool.h"

namespace pixelsieve::engine::office {

namespace fs = std::filesystem;

namespace {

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

} // namespace

ParallelUnpack unpack_in_parallel(const fs::path& document, const ZipArchive& archive,
                                  const EntryPlan& plan, int threads, LogSink* progress)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : plan.entries)
        bytes += std::min<std::uint64_t>(entry.size, std::uint64_t{1} << 40);
    // Beyond four threads the disk, not the inflating, sets the pace.
    threads = std::min(threads, 4);
    if (threads < 2 || plan.entries.size() < 8 || bytes < (std::uint64_t{4} << 20) ||
        !order_free(plan))
        return ParallelUnpack::in_order;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> changed{false};
    const auto work = [&](const ZipArchive* own) {
        try {
            std::unique_ptr<ZipArchive> opened;
            if (!own) {
                ZipFailure failure;
                // The file that `archive` reads, or none: a document replaced meanwhile must not
                // give entries of two versions.
                opened = archive.reopen(document, failure);
                if (!opened) {
                    if (failure.document_changed)
                        changed = true;
                    failed = true;
                    return;
                }
                own = opened.get();
            }
            EntryScratch scratch;
            while (!failed) {
                const std::size_t index = next++;
                if (index >= plan.entries.size())
                    break;
                if (progress)
                    progress->document_progress(static_cast<double>(index) /
                                                static_cast<double>(plan.entries.size()));
                if (unpack_entry(*own, plan, plan.entries[index], scratch))
                    failed = true;
            }
        } catch (...) {
            failed = true;
        }
    };
    {
        // The run's pool, else one of our own for the helpers.
        std::optional<platform::TaskPool> own;
        platform::TaskPool* pool = platform::TaskPool::current();
        if (!pool)
            pool = &own.emplace(threads - 1);
        platform::TaskGroup helpers(*pool);
        for (int i = 1; i < threads; ++i)
            if (!helpers.submit([&work] { work(nullptr); }))
                break; // fewer helpers: the others and this one share the entries
        work(&archive);
        // Helpers not begun yet run here: each one's opening tells whether the document changed.
        helpers.wait();
    }
    if (changed)
        return ParallelUnpack::document_changed;
    return failed ? ParallelUnpack::in_order : ParallelUnpack::done;
}

} // namespace pixelsieve::engine::office
