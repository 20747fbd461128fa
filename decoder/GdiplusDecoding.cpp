// EMF and WMF pictures on Windows: drawn by GDI+, as Office there draws them. The gd and svg
// device pair of libwmf collapses to this one drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "decoder/EmfDecoding.h"
#include "decoder/GdiplusMetafile.h"
#include "decoder/MetafileSizing.h"
#include "decoder/SvgRendering.h"
#include "decoder/WmfDecoding.h"

namespace pixelsieve::decoder {

namespace {

Outcome as_outcome(GdiplusPicture drawing)
{
    if (!drawing.ok)
        return failed(std::move(drawing.reason));
    Picture picture;
    picture.width = drawing.width;
    picture.height = drawing.height;
    picture.rgba = std::move(drawing.rgba);
    return drawn(std::move(picture));
}

// Why a picture of width x height pixels, drawn at drawn_width x drawn_height, is refused;
// else its drawn size, capped.
std::optional<std::string> refusal(long long width, long long height, double drawn_width,
                                   double drawn_height, const Request& request,
                                   unsigned& capped_width, unsigned& capped_height)
{
    if (!not_empty(width, height))
        return empty_picture(width, height);
    const auto [w, h] = capped(std::max(drawn_width, 1.0), std::max(drawn_height, 1.0), request);
    capped_width = w;
    capped_height = h;
    return std::nullopt;
}

} // namespace

Outcome decode_emf(const Request& request, const EnterStage& enter)
{
    const auto size = emf_size(request.payload, request.dpi);
    if (!size)
        return failed("the EMF picture ends inside its header");
    unsigned width = 0;
    unsigned height = 0;
    if (auto reason = refusal(size->width, size->height, size->drawn_width, size->drawn_height,
                              request, width, height))
        return failed(*reason);
    enter("GDI+", false);
    return as_outcome(draw_emf_with_gdiplus(request.payload, width, height));
}

Outcome decode_wmf_with_gd(const Request& request, const EnterStage& enter)
{
    // Refused as on the other platforms: no real file's record is larger than the file.
    if (auto lie = largest_record_lie(request.payload))
        return failed(*lie);
    const auto frame = wmf_frame(request.payload);
    if (!frame)
        return failed("the WMF picture has neither a placeable header nor a window extent");
    const double per_unit = double(request.dpi) / frame->units_per_inch;
    const long long width = std::llround(std::abs(frame->right - frame->left) * per_unit);
    const long long height = std::llround(std::abs(frame->bottom - frame->top) * per_unit);
    unsigned capped_width = 0;
    unsigned capped_height = 0;
    if (auto reason = refusal(width, height, double(width), double(height), request, capped_width,
                              capped_height))
        return failed(*reason);
    enter("GDI+", false);
    return as_outcome(draw_wmf_with_gdiplus(request.payload.substr(frame->records), frame->left,
                                            frame->top, frame->right, frame->bottom,
                                            frame->units_per_inch, capped_width, capped_height));
}

Outcome decode_wmf_with_svg_device(const Request&, const EnterStage&)
{
    return failed("WMF pictures have no fallback drawing on this platform");
}

} // namespace pixelsieve::decoder
