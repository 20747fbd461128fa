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
    if (bytes.size() < 88)
        return failed("the EMF picture ends inside its header");
    // rclBounds, inclusive pixels of the reference device: what libemf2svg sizes its SVG by.
    // The reference device's resolution (szlDevice over szlMillimeters) brings them to dpi.
    const auto left = static_cast<std::int32_t>(read_u32(bytes, 8));
    const auto top = static_cast<std::int32_t>(read_u32(bytes, 12));
    const auto right = static_cast<std::int32_t>(read_u32(bytes, 16));
    const auto bottom = static_cast<std::int32_t>(read_u32(bytes, 20));
    const auto device_pixels = static_cast<std::int32_t>(read_u32(bytes, 72));
    const auto device_millimetres = static_cast<std::int32_t>(read_u32(bytes, 80));
    double scale = 1.0;
    if (device_pixels > 0 && device_millimetres > 0)
        scale = request.dpi / (device_pixels * 25.4 / device_millimetres);
    const long long width = std::llround(((long long)right - left + 1) * scale);
    const long long height = std::llround(((long long)bottom - top + 1) * scale);
    if (!extent_ok(width, height, request))
        return failed(out_of_range(width, height, request));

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
