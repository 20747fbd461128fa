#include "decoder/EmfDecoding.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <emf2svg.h>

#include "decoder/MetafileSizing.h"
#include "decoder/SvgRendering.h"

namespace pixelsieve::decoder {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

Outcome decode_emf(const Request& request, const EnterStage& enter)
{
    const std::string_view bytes = request.payload;
    // rclBounds, what libemf2svg sizes its SVG by.
    const auto size = emf_size(bytes, request.dpi);
    if (!size)
        return failed("the EMF picture ends inside its header");
    if (!not_empty(size->width, size->height))
        return failed(empty_picture(size->width, size->height));
    const double scale = size->scale;

    enter("libemf2svg", false);
    generatorOptions options{};
    // No prefix: with one, libemf2svg closes some elements without it and breaks the XML.
    char name_space[] = "";
    options.nameSpace = name_space;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    std::string input(bytes); // libemf2svg takes a mutable buffer
    char* svg = nullptr;
    size_t svg_length = 0;
    const int ok = emf2svg(input.data(), input.size(), &svg, &svg_length, &options);
    std::unique_ptr<char, FreeDeleter> owned(svg);
    // libemf2svg says only yes or no.
    if (ok != 1 || !svg || svg_length == 0)
        return failed("libemf2svg could not convert the EMF picture: damaged or unsupported "
                      "records");
    enter("librsvg", false);
    return render_svg(std::string_view(svg, svg_length), metafile_sizing(request, scale),
                      "EMF picture");
}

} // namespace pixelsieve::decoder
