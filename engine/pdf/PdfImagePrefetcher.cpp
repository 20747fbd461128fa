#include "engine/pdf/PdfImagePrefetcher.h"

#include <optional>
#include <utility>

#include <mupdf/pdf.h>

#include "engine/MupdfContext.h"
#include "engine/pdf/PdfDocumentHandle.h"
#include "engine/pdf/PdfImageExport.h"
#include "engine/pdf/PdfImageList.h"
#include "engine/pdf/PdfPageTree.h"

namespace pixelsieve::engine {

namespace {

// The document opened again, unless it now asks for a password.
PdfDocumentHandle open_copy(fz_context* ctx, const std::filesystem::path& path)
{
    std::string ignored;
    PdfDocumentHandle doc = PdfDocumentHandle::open(ctx, path, ignored);
    int encrypted = 1;
    fz_var(encrypted);
    if (doc) {
        fz_try(ctx)
        {
            encrypted = pdf_needs_password(ctx, doc.get());
        }
        fz_catch(ctx)
        {
            encrypted = 1;
        }
    }
    if (encrypted)
        doc.reset();
    return doc;
}

} // namespace

// One worker's MuPDF context and copy of the document, kept from task to task.
struct PdfImagePrefetcher::Worker {
    std::optional<MupdfContext> mupdf;
    std::optional<PdfDocumentHandle> doc; // goes before its context
    std::optional<PdfPageCursor> pages;   // goes before the document it looked into
    bool opened = false;
    bool usable = false; // opened, and neither refused nor repaired
    bool busy = false;   // a task works with it
};

PdfImagePrefetcher::PdfImagePrefetcher(std::filesystem::path document, int page_count, int workers,
                                       std::size_t memory_limit, std::uint64_t smallest,
                                       std::uint64_t largest, bool as_pixels)
    : path_(std::move(document)), page_count_(page_count), memory_limit_(memory_limit),
      smallest_(smallest), largest_(largest), as_pixels_(as_pixels),
      window_(static_cast<std::size_t>(workers) * 4),
      tasks_(platform::TaskPool::current_or_own(own_pool_, workers))
{
    for (int worker = 0; worker < workers; ++worker)
        workers_.push_back(std::make_unique<Worker>());
    // Every worker at once, so that each opens its copy while the first lists; worker 0 lists
    // the pages: without it nothing is prefetched and take() hands everything back, so a task
    // that finds no thread only makes the document slower.
    std::lock_guard lock(mutex_);
    for (int worker = 0; worker < workers; ++worker) {
        if (!tasks_.submit([this] { run(); }))
            break;
        ++tasks_given_;
    }
}

PdfImagePrefetcher::~PdfImagePrefetcher()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    tasks_.cancel();
    tasks_.wait();
}

void PdfImagePrefetcher::wake()
{
    if (stopping_)
        return;
    int free = 0;
    int busy = 0;
    for (const auto& worker : workers_) {
        if (worker->busy)
            ++busy;
        else if (!worker->opened || worker->usable)
            ++free;
    }
    // Tasks given and not begun take free workers too.
    int available = free - (tasks_given_ - busy);
    const Worker& lister = *workers_.front();
    const bool list = !lister.busy && (!lister.opened || lister.usable) && !listing_done_ &&
                      xrefs_.size() - next_ < window_;
    int wanted = 0;
    if (next_ < xrefs_.size() && waiting_ < window_)
        wanted = static_cast<int>(std::min<std::size_t>(xrefs_.size() - next_, window_));
    else if (list)
        wanted = 1;
    for (wanted = std::min(wanted, available); wanted > 0; --wanted) {
        if (!tasks_.submit([this] { run(); }))
            return;
        ++tasks_given_;
    }
}

std::optional<PdfImagePrefetcher::Export> PdfImagePrefetcher::take(int xref)
{
    std::unique_lock lock(mutex_);
    const auto found = position_.find(xref);
    if (found == position_.end()) {
        // Not listed yet: the caller does it, and the workers skip it when they list it.
        position_.emplace(xref, xrefs_.size());
        xrefs_.push_back(xref);
        states_.push_back(State::left);
        exports_.emplace_back();
        return std::nullopt;
    }
    const std::size_t index = found->second;
    if (states_[index] == State::pending) {
        states_[index] = State::left;
        return std::nullopt;
    }
    if (states_[index] == State::working) {
        caller_waiting_ = true;
        done_.wait(lock, [&] { return states_[index] != State::working; });
        caller_waiting_ = false;
    }
    if (states_[index] != State::done)
        return std::nullopt;
    states_[index] = State::left;
    const bool window_was_full = waiting_-- == window_;
    Export taken = std::move(exports_[index]);
    exports_[index] = Export();
    if (window_was_full)
        wake();
    return taken;
}

void PdfImagePrefetcher::run()
{
    std::unique_lock lock(mutex_);
    // The lister while there is listing to do, else the first free worker.
    Worker* me = nullptr;
    int worker = 0;
    for (int i = 0; i < static_cast<int>(workers_.size()); ++i) {
        Worker& candidate = *workers_[i];
        if (candidate.busy || (candidate.opened && !candidate.usable))
            continue;
        if (!me || (i == 0 && !listing_done_)) {
            me = &candidate;
            worker = i;
        }
    }
    if (!me || stopping_) {
        --tasks_given_;
        return;
    }
    me->busy = true;
    if (!me->opened) {
        lock.unlock();
        try {
            me->mupdf.emplace(memory_limit_);
            fz_context* ctx = me->mupdf->get();
            if (ctx)
                me->doc.emplace(open_copy(ctx, path_));
            // A copy that needed repairing may number its objects unlike the caller's.
            me->usable = me->doc && *me->doc && !pdf_was_repaired(ctx, me->doc->get());
            if (me->usable)
                me->pages.emplace(ctx);
        } catch (...) {
            me->usable = false;
        }
        lock.lock();
        me->opened = true;
    }
    MupdfContext* mupdf = me->mupdf ? &*me->mupdf : nullptr;
    fz_context* ctx = mupdf ? mupdf->get() : nullptr;
    pdf_document* doc = me->doc ? me->doc->get() : nullptr;
    bool usable = me->usable;

    while (usable && !stopping_) {
        const bool may_export = next_ < xrefs_.size() && waiting_ < window_;
        const bool may_list = worker == 0 && !listing_done_ && xrefs_.size() - next_ < window_;
        // Listing comes first: it is cheap, and an object not yet listed when the caller
        // meets it is exported by the caller, with no worker to share the load.
        if (may_list) {
            const int page = next_page_++;
            lock.unlock();
            std::vector<int> listed;
            std::vector<char> ours; // for the workers, else left to the caller
            std::string reason;
            bool listed_ok = false;
            try {
                listed_ok = list_page_images(ctx, doc, *me->pages, page, listed, reason);
                for (const int xref : listed) {
                    const std::uint64_t footprint = export_footprint(ctx, doc, xref);
                    ours.push_back(footprint > smallest_ && footprint <= largest_);
                }
            } catch (...) {
                listed_ok = false;
            }
            usable = !pdf_was_repaired(ctx, doc);
            lock.lock();
            if (!listed_ok || !usable || next_page_ >= page_count_)
                listing_done_ = true;
            bool added = false;
            if (listed_ok && usable) {
                for (std::size_t i = 0; i < listed.size(); ++i) {
                    if (position_.emplace(listed[i], xrefs_.size()).second) {
                        xrefs_.push_back(listed[i]);
                        states_.push_back(ours[i] ? State::pending : State::left);
                        exports_.emplace_back();
                        added = added || ours[i];
                    }
                }
            }
            if (added)
                wake();
        } else if (may_export) {
            const std::size_t index = next_++;
            if (states_[index] != State::pending)
                continue;
            states_[index] = State::working;
            const int xref = xrefs_[index];
            lock.unlock();

            Export result;
            ExportedImage image;
            std::string reason;
            bool exported =
                export_image(*mupdf, doc, xref, image, reason, {}, largest_, as_pixels_);
            usable = !pdf_was_repaired(ctx, doc);
            exported = exported && usable;
            try {
                if (exported) {
                    result.bytes.assign(reinterpret_cast<const char*>(image.bytes.data()),
                                        image.bytes.size());
                    result.extension = image.extension;
                    result.pixels = std::move(image.pixels);
                }
            } catch (...) {
                exported = false;
            }
            image.bytes.reset();
            mupdf->empty_cache();

            lock.lock();
            if (exported) {
                exports_[index] = std::move(result);
                states_[index] = State::done;
                ++waiting_;
            } else {
                states_[index] = State::left;
            }
            if (caller_waiting_)
                done_.notify_one();
            // The lister may have waited for the exports to catch up.
            if (!listing_done_)
                wake();
        } else {
            break; // nothing to do: the thread goes back to the pool
        }
    }
    me->usable = usable;
    me->busy = false;
    if (worker == 0 && !usable)
        listing_done_ = true;
    --tasks_given_;
    lock.unlock();
    // The caller may wait for an export that no one does now.
    done_.notify_all();
}

} // namespace pixelsieve::engine
