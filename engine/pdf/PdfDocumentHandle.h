#pragma once
// Owns one reference to a MuPDF PDF document.

#include <utility>

#include <mupdf/pdf.h>

namespace pixelsieve::engine {

class PdfDocumentHandle {
  public:
    PdfDocumentHandle() = default;
    // Takes over the caller's reference to `document` (may be null); `context` must outlive it.
    PdfDocumentHandle(fz_context* context, pdf_document* document)
        : context_(context), document_(document)
    {
    }
    ~PdfDocumentHandle() { reset(); }
    PdfDocumentHandle(const PdfDocumentHandle&) = delete;
    PdfDocumentHandle& operator=(const PdfDocumentHandle&) = delete;

    pdf_document* get() const { return document_; }
    explicit operator bool() const { return document_ != nullptr; }
    // Closes the document now; dropping never throws in MuPDF.
    void reset()
    {
        if (document_)
            pdf_drop_document(context_, std::exchange(document_, nullptr));
    }

  private:
    fz_context* context_ = nullptr;
    pdf_document* document_ = nullptr;
};

} // namespace pixelsieve::engine
