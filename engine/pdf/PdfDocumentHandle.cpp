#include "engine/pdf/PdfDocumentHandle.h"

#include <system_error>

#include "platform/LongPath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

// Plain C data only: a MuPDF error crosses no destructor.
pdf_document* open_imp(fz_context* ctx, std::FILE* file, std::string& error)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        // Not fz_open_document, which goes by the extension: content decides, .ai is PDF.
        stream = fz_open_file_ptr_no_close(ctx, file);
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        error = fz_caught_message(ctx);
        return nullptr;
    }
    return doc;
}

} // namespace

PdfDocumentHandle PdfDocumentHandle::open(fz_context* context, const std::filesystem::path& path,
                                          std::string& error)
{
    PdfDocumentHandle handle;
    std::error_code failed;
    handle.file_ = platform::ReadOnlyFile::open(platform::long_path(path), failed);
    if (!handle.file_) {
        error = "ファイルを開けません: " + platform::to_utf8(path) + " (" + failed.message() + ")";
        return handle;
    }
    handle.context_ = context;
    handle.document_ = open_imp(context, handle.file_.get(), error);
    if (!handle.document_)
        handle.file_.close();
    return handle;
}

} // namespace pixelsieve::engine
