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

PdfImagePrefetcher::PdfImagePrefetcher(std::filesystem::path document, int page_count, int workers,
                                       std::size_t memory_limit, std::uint64_t smallest,
                                       std::uint64_t largest, bool as_pixels)
    : path_(std::move(document)), page_count_(page_count), memory_limit_(memory_limit),
      smallest_(smallest), largest_(largest), as_pixels_(as_pixels),
      window_(static_cast<std::size_t>(workers) * 4)
{
    // Worker 0 lists the pages: without it nothing is prefetched and take() hands everything
    // back, so a thread that can't be had only makes the document slower.
    for (int worker = 0; worker < workers; ++worker)
        if (!threads_.start([this, worker] { run(worker); }))
            break;
}

PdfImagePrefetcher::~PdfImagePrefetcher()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    threads_.join_all();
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
    lock.unlock();
    if (window_was_full)
        work_.notify_one();
    return taken;
}

void PdfImagePrefetcher::run(int worker)
{
    MupdfContext mupdf(memory_limit_);
    fz_context* ctx = mupdf.get();
    PdfDocumentHandle doc = ctx ? open_copy(ctx, path_) : PdfDocumentHandle();
    // A copy that needed repairing may number its objects unlike the caller's.
    bool usable = doc && !pdf_was_repaired(ctx, doc.get());
    // Goes before the document it looked into.
    std::optional<PdfPageCursor> pages;
    if (usable)
        pages.emplace(ctx);

    std::unique_lock lock(mutex_);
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
                listed_ok = list_page_images(ctx, doc.get(), *pages, page, listed, reason);
                for (const int xref : listed) {
                    const std::uint64_t footprint = export_footprint(ctx, doc.get(), xref);
                    ours.push_back(footprint > smallest_ && footprint <= largest_);
                }
            } catch (...) {
                listed_ok = false;
            }
            usable = !pdf_was_repaired(mupdf.get(), doc.get());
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
            if (added && idle_ > 0)
                work_.notify_all();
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
                export_image(mupdf, doc.get(), xref, image, reason, {}, largest_, as_pixels_);
            usable = !pdf_was_repaired(mupdf.get(), doc.get());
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
            mupdf.empty_cache();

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
            if (idle_ > 0 && !listing_done_)
                work_.notify_all();
        } else {
            ++idle_;
            work_.wait(lock);
            --idle_;
        }
    }
    if (worker == 0)
        listing_done_ = true;
    lock.unlock();
    // The caller may wait for an export that no one does now.
    done_.notify_all();
    work_.notify_all();
    // The document goes before its context.
    pages.reset();
    doc.reset();
}

} // namespace pixelsieve::engine
