#pragma once
// What a run asks of the PDF extraction beyond the conversion format.

namespace pixelsieve::engine {

struct PdfOptions {
    // Images with a mask of their own are written as RGBA PNGs with the mask applied
    // (PdfMaskedImage); off, every image is written as MuPDF hands it out.
    bool keep_transparency = false;
};

} // namespace pixelsieve::engine
