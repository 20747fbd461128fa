/*
 * Draws a WMF picture with libwmf, either straight to pixels through its gd device or to SVG text
 * that render_svg then draws. Both ways start in wmf_size, which checks the records, scans the
 * file and settles the capped size with a player of its own. A second player then does the
 * drawing: its device data must be filled in after the scan and before play(). libwmf's error
 * codes are turned into words for the failed Outcome.
 */
#include "decoder/WmfDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/svg.h>

#include "decoder/MetafileSizing.h"
#include "decoder/SvgRendering.h"
#include "engine/helper/LibwmfSvg.h"

namespace pixelsieve::decoder {

namespace {

std::string wmf_error_words(wmf_error_t error)
{
    switch (error) {
    case wmf_E_None:
        return "no error";
    case wmf_E_InsMem:
        return "libwmf ran out of memory";
    case wmf_E_BadFile:
        return "libwmf could not read the WMF data";
    case wmf_E_BadFormat:
        return "the WMF picture is damaged or not a metafile";
    case wmf_E_EOF:
        return "the WMF picture ends too early";
    case wmf_E_DeviceError:
        return "libwmf's drawing device failed";
    case wmf_E_Glitch:
        return "libwmf hit an internal error";
    case wmf_E_Assert:
        return "libwmf stopped on an internal check";
    case wmf_E_UserExit:
        return "libwmf was stopped";
    }
    return "libwmf failed with code " + std::to_string(int(error));
}

// One libwmf player over an in-memory metafile.
class WmfPlayer {
  public:
    // Creates the API, opens the bytes and scans them, stopping at the first step that fails.
    // Callers must check error() before they use api() or bbox(), because the later steps may not
    // have run.
    WmfPlayer(std::string_view bytes, void (*device)(wmfAPI*)) : bytes_(bytes)
    {
        // libwmf reads options.function only because WMF_OPT_FUNCTION is among the flags.
        wmfAPI_Options options{};
        options.function = device;
        const unsigned long flags =
            WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        error_ = wmf_api_create(&api_, flags, &options);
        if (error_ == wmf_E_None)
            error_ = wmf_mem_open(api_, reinterpret_cast<unsigned char*>(bytes_.data()),
                                  long(bytes_.size()));
        if (error_ == wmf_E_None)
            error_ = wmf_scan(api_, 0, &bbox_);
    }
    ~WmfPlayer()
    {
        if (api_) {
            // Closing the input still needs the API, so it comes before the API is destroyed.
            wmf_mem_close(api_);
            wmf_api_destroy(api_);
        }
    }
    // A copy would destroy the same API twice, and libwmf would still be reading from the first
    // object's bytes_.
    WmfPlayer(const WmfPlayer&) = delete;
    WmfPlayer& operator=(const WmfPlayer&) = delete;

    wmfAPI* api() const { return api_; }
    wmf_error_t error() const { return error_; }
    const wmfD_Rect& bbox() const { return bbox_; }
    // Plays within the box that the scan found, so it needs a constructor that ended without an
    // error.
    wmf_error_t play()
    {
        error_ = wmf_play(api_, 0, &bbox_);
        return error_;
    }

  private:
    std::string bytes_; // libwmf reads from here until destroyed
    wmfAPI* api_ = nullptr;
    wmf_error_t error_ = wmf_E_None;
    wmfD_Rect bbox_{};
};

struct WmfSize {
    unsigned width = 0;
    unsigned height = 0;
};

// libwmf's size for the picture at request.dpi, capped; or why there is none.
std::variant<WmfSize, std::string> wmf_size(const Request& request, const EnterStage& enter)
{
    // Checked before libwmf gets the bytes; a file refused here never enters the libwmf stage.
    if (auto lie = largest_record_lie(request.payload))
        return *lie;
    enter("libwmf", false);
    // Sizing goes through the gd device even when the svg device will draw, so both ways give a
    // picture the same size.
    WmfPlayer sizing(request.payload, wmf_gd_function);
    if (sizing.error() != wmf_E_None)
        return wmf_error_words(sizing.error());
    unsigned width = 0;
    unsigned height = 0;
    const float dpi = float(request.dpi);
    const wmf_error_t error = wmf_display_size(sizing.api(), &width, &height, dpi, dpi);
    if (error != wmf_E_None)
        return wmf_error_words(error);
    if (!not_empty(width, height))
        return empty_picture(width, height);
    const auto [w, h] = capped(width, height, request);
    return WmfSize{w, h};
}

} // namespace

Outcome decode_wmf_with_gd(const Request& request, const EnterStage& enter)
{
    const auto size = wmf_size(request, enter);
    // Unlike the failures further down, this one goes without the flag: the svg device takes its
    // size from the same function and would be refused too.
    if (const auto* reason = std::get_if<std::string>(&size))
        return failed(*reason);
    const auto [width, height] = std::get<WmfSize>(size);

    // From here on the svg device may still draw what gd can't: it divides by zero and draws
    // for many seconds on some damaged files (found by fuzzing).
    enter("libwmf", true);
    WmfPlayer player(request.payload, wmf_gd_function);
    if (player.error() != wmf_E_None)
        return failed(wmf_error_words(player.error()), true);
    wmf_gd_t* device = WMF_GD_GetData(player.api());
    // libwmf offers no way to free the gd image it hands out; the process ends soon after.
    device->type = wmf_gd_image;
    // The box comes from this player's own scan, the size from wmf_size. Both must be set before
    // play(), which draws to them.
    device->bbox = player.bbox();
    device->width = width;
    device->height = height;
    if (player.play() != wmf_E_None)
        return failed(wmf_error_words(player.error()), true);
    const int* pixels = device->gd_image ? wmf_gd_image_pixels(device->gd_image) : nullptr;
    if (!pixels)
        return failed("libwmf's gd device drew nothing", true);

    // gd's true-colour pixels are 0xAARRGGBB with a 7-bit transparency that its PNG output
    // drops: the picture is opaque.
    Picture picture;
    picture.width = width;
    picture.height = height;
    const std::size_t count = std::size_t(width) * height;
    picture.rgba.resize(count * 4);
    bool one_colour = true;
    for (std::size_t i = 0; i < count; ++i) {
        // Masking off the top byte keeps transparency out of the one-colour test as well. A pixel
        // of 0x00336699 becomes the bytes 33, 66, 99 and ff.
        const auto rgb = std::uint32_t(pixels[i]) & 0xffffff;
        one_colour = one_colour && rgb == (std::uint32_t(pixels[0]) & 0xffffff);
        picture.rgba[4 * i] = std::uint8_t(rgb >> 16);
        picture.rgba[4 * i + 1] = std::uint8_t(rgb >> 8);
        picture.rgba[4 * i + 2] = std::uint8_t(rgb);
        picture.rgba[4 * i + 3] = 255;
    }
    return drawn(std::move(picture), one_colour);
}

Outcome decode_wmf_with_svg_device(const Request& request, const EnterStage& enter)
{
    const auto size = wmf_size(request, enter);
    if (const auto* reason = std::get_if<std::string>(&size))
        return failed(*reason);
    const auto [width, height] = std::get<WmfSize>(size);

    // The stage entered in wmf_size still holds here, so there is no second call of enter before
    // the drawing.
    WmfPlayer player(request.payload, wmf_svg_function);
    if (player.error() != wmf_E_None)
        return failed(wmf_error_words(player.error()));
    wmf_svg_t* device = WMF_SVG_GetData(player.api());
    char description[] = "Pixelsieve";
    device->Description = description;
    // Without a FILE the stream collects its output in memory, which wmf_stream_destroy hands over
    // below.
    device->out = wmf_stream_create(player.api(), nullptr);
    device->bbox = player.bbox();
    device->width = width;
    device->height = height;
    // Bitmaps go into the SVG text itself, which is all that render_svg receives.
    device->flags |= WMF_SVG_INLINE_IMAGES;
    // Without a stream nothing is played, and the failure is reported as lack of memory.
    const wmf_error_t played = device->out ? player.play() : wmf_E_InsMem;
    char* memory = nullptr;
    unsigned long length = 0;
    // Done before the result of play() is looked at, so that a failed playback gives up its stream
    // and buffer too.
    if (device->out)
        wmf_stream_destroy(player.api(), device->out, &memory, &length);
    std::string svg;
    if (memory) {
        svg.assign(memory, length);
        // The buffer came from this API's allocator, so it must go back through the same API while
        // the player is alive; svg keeps its own copy.
        wmf_free(player.api(), memory);
    }
    // Tested before the text, since a playback that broke off may have left part of an SVG.
    if (played != wmf_E_None)
        return failed(wmf_error_words(played));
    if (svg.empty())
        return failed("libwmf's svg device wrote nothing");
    // Names the stage anew, because the work from here on is librsvg's and no longer libwmf's.
    enter("librsvg", false);
    return render_svg(mend_libwmf_svg(std::move(svg)), metafile_sizing(request, 1.0),
                      "WMF picture");
}

} // namespace pixelsieve::decoder
