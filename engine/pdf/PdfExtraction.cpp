#include "engine/pdf/PdfExtraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <mupdf/pdf.h>

#include "engine/FileNames.h"
#include "engine/MupdfContext.h"
#include "engine/OutputFolder.h"
#include "engine/PictureLedger.h"
#include "engine/image/ConversionPool.h"
#include "engine/image/DecodedPixels.h"
#include "engine/image/ImageConversion.h"
#include "engine/image/PixelLimit.h"
#include "engine/office/ScratchFolder.h"
#include "engine/pdf/PdfDocumentHandle.h"
#include "engine/pdf/PdfImageExport.h"
#include "engine/pdf/PdfImageFacts.h"
#include "engine/pdf/PdfImageList.h"
#include "engine/pdf/PdfImagePlacements.h"
#include "engine/pdf/PdfImagePrefetcher.h"
#include "engine/pdf/PdfMaskedImage.h"
#include "engine/pdf/PdfPageTree.h"
#include "platform/ByteOrder.h"
#include "platform/FolderListing.h"
#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFailurePrefix = "PDF/AIの解析エラー: ";

// What MuPDF may hold at once for one document. Images are decoded and encoded a band of rows
// at a time, so this bounds only what MuPDF must hold whole (a stream, a JBIG2 page, a
// progressive JPEG, JPEG 2000), and keeps the process below 1 GiB.
constexpr std::size_t kMemoryLimit = std::size_t{768} * 1024 * 1024;

bool count_pages(fz_context* ctx, pdf_document* doc, int* count, std::string& error)
{
    fz_try(ctx)
    {
        *count = pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        error = fz_caught_message(ctx);
        return false;
    }
    return true;
}

bool needs_password(fz_context* ctx, pdf_document* doc)
{
    int needed = 1;
    fz_var(needed);
    fz_try(ctx)
    {
        needed = pdf_needs_password(ctx, doc);
    }
    fz_catch(ctx)
    {
        needed = 1;
    }
    return needed != 0;
}

// MuPDF's reason for a file it can't open ("no objects found"), told in terms of the file.
std::string open_failure_reason(const fs::path& path, const std::string& mupdf_reason)
{
    std::ifstream in(platform::long_path(path), std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (head.empty() && in.eof())
        return "ファイルが空です (" + mupdf_reason + ")";
    if (head.rfind("%!PS", 0) == 0)
        return "PDFの内容を含まないPostScriptだけのファイルです (" + mupdf_reason + ")";
    // MuPDF looks for the header within the first kilobyte too.
    if (head.find("%PDF-") == std::string::npos && !head.empty())
        return "PDF文書ではありません (" + mupdf_reason + ")";
    return mupdf_reason;
}

// Leaves nothing empty behind; a folder that holds anything stays as it is.
void remove_if_empty(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(platform::long_path(folder), error)) &&
        platform::folder_is_empty(folder, error) && !error)
        fs::remove(platform::long_path(folder), error);
}

std::optional<std::string> write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(platform::long_path(path), std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out)
        out.close();
    if (!out) {
        const int error = errno;
        // A half-written image (a full disk) is no image: only whole files stay.
        out.close();
        std::error_code ignored;
        fs::remove(platform::long_path(path), ignored);
        return "ファイルを書き込めません: " + platform::to_utf8(path.filename()) + " (" +
               std::generic_category().message(error) + ")";
    }
    return std::nullopt;
}

// The conversion's failure text for a PNG file whose header gives more pixels than the
// converter takes, or nothing.
std::optional<std::string> refused_for_size(const fs::path& file)
{
    std::ifstream in(platform::long_path(file), std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) ||
        std::string_view(reinterpret_cast<const char*>(head + 12), 4) != "IHDR")
        return std::nullopt;
    const std::uint64_t width = platform::be32(head + 16);
    const std::uint64_t height = platform::be32(head + 20);
    if (width * height <= max_image_pixels)
        return std::nullopt;
    return "画像変換失敗: " + file_name_utf8(file) + " (" +
           too_many_pixels_text(width, height, max_image_pixels) + ")";
}

struct Progress {
    int image_count = 0;
    std::optional<std::string> failure; // the reason
};

// Exports already written once, for the pages that show the same image object again (logos,
// backgrounds): bounded, so that a document of many large images holds none.
class RetainedExports {
  public:
    const PdfImagePrefetcher::Export* find(int xref) const
    {
        const auto found = exports_.find(xref);
        return found == exports_.end() ? nullptr : &found->second;
    }
    void keep(int xref, std::string_view bytes, const std::string& extension)
    {
        if (bytes.size() > kLargestKept || held_ + bytes.size() > kBudget)
            return;
        held_ += bytes.size();
        exports_.emplace(xref, PdfImagePrefetcher::Export{std::string(bytes), extension});
    }
    // The same for an export that went straight to `file`: a large picture whose PNG came
    // out small (a blank page) is read back rather than decoded again.
    void keep_file(int xref, const fs::path& file, const std::string& extension)
    {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(platform::long_path(file), error);
        if (error || size > kLargestKept || held_ + size > kBudget)
            return;
        std::ifstream in(platform::long_path(file), std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (in.read(bytes.data(), static_cast<std::streamsize>(size)))
            keep(xref, bytes, extension);
    }
    void clear()
    {
        exports_.clear();
        held_ = 0;
    }

  private:
    static constexpr std::size_t kLargestKept = std::size_t{16} << 20;
    static constexpr std::size_t kBudget = std::size_t{96} << 20;
    std::unordered_map<int, PdfImagePrefetcher::Export> exports_;
    std::size_t held_ = 0;
};

// Images whose export may take more than this are exported by the calling thread alone.
constexpr std::uint64_t kLargestPrefetched = std::uint64_t{48} << 20;
// And so are those whose export takes less than handing it over from another thread.
constexpr std::uint64_t kSmallestPrefetched = std::uint64_t{4} << 10;
// Pictures whose rows take at most this go to the converter as pixels, not through a PNG file
// written and decoded again; the prefetcher, whose exports wait for their turn, hands over
// only those up to kLargestPrefetchedPixels.
constexpr std::uint64_t kLargestHandedOver = std::uint64_t{48} << 20;
constexpr std::uint64_t kLargestPrefetchedPixels = std::uint64_t{16} << 20;

std::string describe(const std::string& what, const fs::path& path, const std::error_code& error)
{
    return what + ": " + platform::to_utf8(path) + " (" + error.message() + ")";
}

// What clear_output_folder would refuse, found before any work and without removing anything.
std::optional<std::string> early_clash(const fs::path& output_folder, const fs::path& document)
{
    std::error_code error;
    const fs::file_type type = fs::symlink_status(platform::long_path(output_folder), error).type();
    if (type == fs::file_type::not_found)
        return std::nullopt;
    if (type != fs::file_type::directory)
        return describe_clash({OutputFolderClash::not_a_folder, {}}, output_folder);
    if (lies_inside(document, output_folder))
        return describe_clash({OutputFolderClash::holds_document, {}}, output_folder);
    return std::nullopt;
}

// Every listed image of every page into `output_folder` (new and empty), each converted on
// request. Pages are listed here in order, as the files are named and written; other threads
// may export ahead (their results are the same bytes) and convert behind, but nothing they do
// is seen before its turn. Returns when the conversions are done.
Progress write_images(MupdfContext& mupdf, pdf_document* doc, const fs::path& document,
                      int page_count, const fs::path& output_folder,
                      ConversionFormat conversion_format, LogSink& message_queue, int threads,
                      const PdfOptions& options, PictureLedger* ledger)
{
    Progress progress;
    const bool convert = conversion_format != ConversionFormat::none;
    // Pictures MuPDF decodes go to the converter as pixels; the ledger wants every picture's
    // bytes as written, so with one they go through their files.
    const bool hand_over = convert && !ledger;
    // A document that needed repairing is read by this thread alone: a second copy could be
    // repaired into other object numbers.
    const int repaired = pdf_was_repaired(mupdf.get(), doc);
    std::optional<PdfImagePrefetcher> prefetcher;
    // One worker per core: this thread mostly writes files and waits for the next export,
    // which a worker already has in hand.
    if (threads > 1 && !repaired)
        prefetcher.emplace(document, page_count, std::min(threads, 4), kMemoryLimit,
                           kSmallestPrefetched,
                           hand_over ? kLargestPrefetchedPixels : kLargestPrefetched, hand_over);
    RetainedExports retained;
    // The objects written with their mask applied, for the manifest.
    std::unordered_set<int> masked_objects;
    PdfPageCursor pages(mupdf.get());
    // Declared last: its destructor waits for the conversions before anything else goes.
    ConversionPool conversions(conversion_format, message_queue, convert ? threads : 1);

    for (int page = 0; page < page_count; ++page) {
        message_queue.document_progress(static_cast<double>(page) / page_count);
        const std::string page_number = std::to_string(page + 1);
        std::vector<int> xrefs;
        std::string reason;
        // A page that can't be looked up ends the document at once: a broken page tree may
        // claim a billion pages.
        if (!list_page_images(mupdf.get(), doc, pages, page, xrefs, reason)) {
            progress.failure = "ページ " + page_number + ": " + reason;
            return progress;
        }
        std::unordered_map<int, std::vector<PicturePlacement>> placements;
        // A page without images is not run at all.
        if (ledger && ledger->options().keep_records && !xrefs.empty())
            placements = pdf_image_placements(mupdf.get(), doc, page, xrefs);
        for (std::size_t i = 0; i < xrefs.size(); ++i) {
            if (pdf_was_repaired(mupdf.get(), doc) != repaired) {
                // Object numbers may mean other objects now.
                prefetcher.reset();
                retained.clear();
                if (ledger)
                    ledger->forget_objects();
            }
            const int xref = xrefs[i];
            const std::string file_stem = "img_" + page_number + "_" + std::to_string(i + 1);
            PictureOrigin origin;
            origin.page = page + 1;
            origin.object = xref;
            if (const auto placed = placements.find(xref); placed != placements.end())
                origin.placements = placed->second;
            // The same object again: its bytes are those written, so it needs no export.
            if (ledger && ledger->admit_object_again(file_stem, origin))
                continue;
            std::optional<PdfImagePrefetcher::Export> ahead;
            ExportedImage exported;
            PdfMaskedImage masked;
            std::string_view bytes;
            std::string extension;
            std::shared_ptr<DecodedPixels> pixels;
            if (const PdfImagePrefetcher::Export* kept = retained.find(xref)) {
                bytes = kept->bytes;
                extension = kept->extension;
            } else {
                if (prefetcher)
                    ahead = prefetcher->take(xref);
                if (options.keep_transparency && has_own_transparency(mupdf.get(), doc, xref)) {
                    // Decoded here with its mask: what a worker exported ahead lacks it. A mask
                    // that can't be applied leaves the picture as MuPDF hands it out, which
                    // fails on its own when the picture itself is broken.
                    std::string ignored;
                    if (export_masked_image(mupdf, doc, xref, masked, ignored) &&
                        masked.mask_applied)
                        ahead.reset();
                    else
                        masked = PdfMaskedImage{};
                }
                if (masked.mask_applied) {
                    bytes = masked.png;
                    extension = "png";
                } else if (ahead) {
                    bytes = ahead->bytes;
                    extension = ahead->extension;
                    pixels = std::move(ahead->pixels);
                } else {
                    // A PNG too large to hold goes to its file as it is encoded.
                    const fs::path large_png =
                        output_folder / platform::from_utf8(file_stem + ".png");
                    // A picture the converter refuses for its size is written, and refused.
                    const bool as_pixels =
                        hand_over && declared_pixels(mupdf.get(), doc, xref) <= max_image_pixels;
                    if (!export_image(mupdf, doc, xref, exported, reason, large_png,
                                      as_pixels ? kLargestHandedOver : kLargestPrefetched,
                                      as_pixels)) {
                        progress.failure =
                            file_stem + " (オブジェクト " + std::to_string(xref) + "): " + reason;
                        return progress;
                    }
                    bytes = std::string_view(reinterpret_cast<const char*>(exported.bytes.data()),
                                             exported.bytes.size());
                    extension = exported.extension;
                    pixels = std::move(exported.pixels);
                }
                if (pdf_was_repaired(mupdf.get(), doc) == repaired && !pixels) {
                    if (exported.written_to.empty())
                        retained.keep(xref, bytes, extension);
                    else
                        retained.keep_file(xref, exported.written_to, extension);
                }
            }
            const std::string file_name = file_stem + "." + extension;
            const fs::path file = output_folder / platform::from_utf8(file_name);
            if (ledger) {
                PictureFacts facts;
                if (masked.mask_applied)
                    masked_objects.insert(xref);
                if (ledger->options().keep_records) {
                    facts = pdf_image_facts(mupdf.get(), doc, xref);
                    // A page's second use of an object takes its bytes as kept from the first.
                    facts.mask_applied = masked_objects.count(xref) > 0;
                }
                const bool duplicate =
                    exported.written_to.empty()
                        ? ledger->admit(file_name, bytes, std::move(origin), std::move(facts))
                              .has_value()
                        : ledger->admit_file(file_name, file, std::move(origin), std::move(facts))
                              .has_value();
                if (duplicate) {
                    std::error_code ignored;
                    if (!exported.written_to.empty())
                        fs::remove(platform::long_path(file), ignored);
                    continue;
                }
            }
            if (pixels && pixels->width > 0) {
                // The PNG is written only should the conversion fail.
                ++progress.image_count;
                ConversionTask task{file, {}, {}};
                task.pixels = std::move(pixels);
                task.source_from_pixels = true;
                mupdf.empty_cache();
                conversions.add(std::move(task));
                continue;
            }
            pixels.reset(); // a picture without pixels: its PNG is empty, as MuPDF writes it
            if (exported.written_to.empty()) {
                if (auto failed = write_file(file, bytes)) {
                    progress.failure = *failed;
                    return progress;
                }
            }
            bytes = {};
            exported.bytes.reset();
            masked.png = std::string();
            ahead.reset();
            ++progress.image_count;
            if (convert && extension == "png") {
                // The converter would read the whole PNG before it looks at its size.
                if (auto refused = refused_for_size(file)) {
                    conversions.add_failed(std::move(*refused));
                    continue;
                }
            }
            if (convert) {
                ConversionTask task{file, {}, {}};
                // The file alone would convert to other colours than its page shows: the
                // converter takes the pixels from MuPDF's rendering instead. Should that fail,
                // the file alone is all there is to convert. A picture the converter refuses for
                // its size needs none.
                if (declared_pixels(mupdf.get(), doc, xref) <= max_image_pixels &&
                    needs_rendition(mupdf.get(), doc, xref, extension)) {
                    auto rendered = std::make_shared<DecodedPixels>();
                    std::string ignored;
                    if (rendition_pixels(mupdf, doc, xref, *rendered, kLargestHandedOver,
                                         ignored)) {
                        task.pixels = std::move(rendered);
                    } else {
                        const fs::path rendition =
                            output_folder / platform::from_utf8("~" + file_stem + ".pixels.png");
                        if (write_rendition(mupdf, doc, xref, rendition, ignored))
                            task.pixels_from = rendition;
                    }
                }
                // The converter decodes the file again; MuPDF's copy of it can go first.
                mupdf.empty_cache();
                conversions.add(std::move(task));
                if (ledger)
                    ledger->expect_conversion(
                        file_name,
                        file_stem + "." + std::string(conversion_extension(conversion_format)));
            }
        }
        // What MuPDF keeps of the page's images can go: kept page after page it would grow
        // with the document.
        mupdf.empty_cache();
    }
    return progress;
}

ExtractionResult extract(const fs::path& target_file_path, const OutputTarget& target,
                         ConversionFormat conversion_format, LogSink& message_queue, int threads,
                         const PdfOptions& options)
{
    const fs::path& output_folder = target.folder;
    const auto failure = [&output_folder](const std::string& reason) {
        remove_if_empty(output_folder);
        return ExtractionResult::failure(std::string(kFailurePrefix) + reason);
    };

    MupdfContext mupdf(kMemoryLimit);
    fz_context* ctx = mupdf.get();
    if (!ctx)
        return failure("MuPDFのコンテキストを作成できません");

    std::string reason;
    PdfDocumentHandle doc = PdfDocumentHandle::open(ctx, target_file_path, reason);
    if (!doc)
        return failure(open_failure_reason(target_file_path, reason));
    if (needs_password(ctx, doc.get())) {
        doc.reset();
        return failure(
            "文書が暗号化されています。パスワードで保護されたファイルには対応していません");
    }
    int page_count = 0;
    if (!count_pages(ctx, doc.get(), &page_count, reason)) {
        doc.reset();
        return failure(reason);
    }
    if (page_count <= 0)
        return ExtractionResult::no_media();
    if (auto clash = early_clash(output_folder, target_file_path)) {
        doc.reset();
        return failure(*clash);
    }

    // Built beside in a work folder of its own, as the Office extraction builds its media
    // folder, under the output folder's own name; never in an output folder of the run.
    ScratchFolderClaim claimed = ScratchFolder::claim(
        output_folder.parent_path(), stem(file_name_utf8(target_file_path)), target.reserved);
    if (!claimed.folder) {
        doc.reset();
        return failure(claimed.failure);
    }
    const fs::path built = claimed.folder->path() / output_folder.filename();
    std::error_code error;
    fs::create_directory(platform::long_path(built), error);
    if (error) {
        doc.reset();
        return failure(describe("フォルダを作成できません", built, error));
    }

    const Progress progress =
        write_images(mupdf, doc.get(), target_file_path, page_count, built, conversion_format,
                     message_queue, threads, options, target.pictures);
    doc.reset();
    std::optional<std::string> placed = put_built_folder_in_place(
        built, output_folder, target_file_path, !progress.failure, progress.image_count);
    // A work folder that stays behind fails the document, whatever the extraction gave.
    if (auto left = claimed.folder->remove(); left && !placed)
        placed = *left;
    if (progress.failure)
        return failure(*progress.failure);
    if (placed)
        return failure(*placed);
    if (progress.image_count == 0)
        return ExtractionResult::no_media();
    return ExtractionResult::output_folder(output_folder);
}

} // namespace

ExtractionResult extract_from_pdf(const std::filesystem::path& target_file_path,
                                  const std::filesystem::path& output_base_path,
                                  ConversionFormat conversion_format, LogSink& message_queue,
                                  int threads)
{
    fs::path output_folder;
    try {
        output_folder = output_folder_for(output_base_path, target_file_path);
    } catch (const std::exception& error) {
        return ExtractionResult::failure(std::string(kFailurePrefix) + error.what());
    }
    return extract_from_pdf_into(target_file_path, OutputTarget{output_folder, {}},
                                 conversion_format, message_queue, threads);
}

ExtractionResult extract_from_pdf_into(const std::filesystem::path& target_file_path,
                                       const OutputTarget& target,
                                       ConversionFormat conversion_format, LogSink& message_queue,
                                       int threads)
{
    return extract_from_pdf_with_options(target_file_path, target, conversion_format, message_queue,
                                         threads, PdfOptions{});
}

ExtractionResult extract_from_pdf_with_options(const std::filesystem::path& target_file_path,
                                               const OutputTarget& target,
                                               ConversionFormat conversion_format,
                                               LogSink& message_queue, int threads,
                                               const PdfOptions& options)
{
    const fs::path& output_folder = target.folder;
    try {
        return extract(target_file_path, target, conversion_format, message_queue, threads,
                       options);
    } catch (const std::exception& error) {
        remove_if_empty(output_folder);
        return ExtractionResult::failure(std::string(kFailurePrefix) + error.what());
    } catch (...) {
        remove_if_empty(output_folder);
        return ExtractionResult::failure(std::string(kFailurePrefix) + "予期しない例外");
    }
}

} // namespace pixelsieve::engine
