// Stand-ins while the Windows drawing is being written: every picture fails with a reason.
#include <string>

#include "decoder/EmfDecoding.h"
#include "decoder/SvgRendering.h"
#include "decoder/WmfDecoding.h"

namespace pixelsieve::decoder {

namespace {

// The failure shared by the drawing functions below: "EMF" gives "EMF pictures are not drawn on
// this platform yet". They read no request and enter no stage.
Outcome unavailable(std::string_view what)
{
    return failed(std::string(what) + " pictures are not drawn on this platform yet");
}

} // namespace

Outcome render_svg(std::string_view, const SvgSizing&, std::string_view)
{
    return unavailable("SVG");
}

// Does its full work, unlike its neighbours: 300, 200 and 50000 give "300 x 200 pixels is above
// the limit of 50000 pixels".
std::string too_many_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels)
{
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels is above the limit of " + std::to_string(max_pixels) + " pixels";
}

Outcome decode_emf(const Request&, const EnterStage&)
{
    return unavailable("EMF");
}

Outcome decode_wmf_with_gd(const Request&, const EnterStage&)
{
    return unavailable("WMF");
}

Outcome decode_wmf_with_svg_device(const Request&, const EnterStage&)
{
    return unavailable("WMF");
}

} // namespace pixelsieve::decoder
