#pragma once
// Owns one reference to a MuPDF PDF document, and the file it reads when it opened one.

#include <filesystem>
#include <string>
#include <utility>

#include <mupdf/pdf.h>

#include "platform/ReadOnlyFile.h"

namespace pixelsieve::engine {

class PdfDocumentHandle {
  public:
    PdfDocumentHandle() = default;
    // Takes over the caller's reference to `document` (may be null); `context` must outlive it.
    PdfDocumentHandle(fz_context* context, pdf_document* document)
        : context_(context), document_(document)
    {
    }
    // Opens the file at `path` as a PDF document, whatever its extension (an Illustrator file
    // is read as PDF), through platform::ReadOnlyFile, so that any character of the path works.
    // An empty handle with `error` set (the system's or MuPDF's reason) when it can't.
    // `context` must outlive the handle. Never throws.
    static PdfDocumentHandle open(fz_context* context, const std::filesystem::path& path,
                                  std::string& error);

    ~PdfDocumentHandle() { reset(); }
    PdfDocumentHandle(PdfDocumentHandle&& other) noexcept
        : context_(other.context_), document_(std::exchange(other.document_, nullptr)),
          file_(std::move(other.file_))
    {
    }
    PdfDocumentHandle(const PdfDocumentHandle&) = delete;
    PdfDocumentHandle& operator=(const PdfDocumentHandle&) = delete;

    pdf_document* get() const { return document_; }
    explicit operator bool() const { return document_ != nullptr; }
    // Closes the document now, then its file; dropping never throws in MuPDF.
    void reset()
    {
        if (document_)
            pdf_drop_document(context_, std::exchange(document_, nullptr));
        file_.close();
    }

  private:
    fz_context* context_ = nullptr;
    pdf_document* document_ = nullptr;
    platform::ReadOnlyFile file_; // read by document_: goes after it
};

} // namespace pixelsieve::engine
