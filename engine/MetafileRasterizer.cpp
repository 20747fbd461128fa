/*
 * Turns EMF or WMF bytes into a vips image held in memory. The header decides the path: an EMF is
 * converted to SVG, while a WMF is measured, drawn by libwmf's gd device and, when that fails or
 * gives one flat colour, by its svg device. libemf2svg and libwmf run in run_isolated children
 * that hand back only bytes or a reason; the PNG or SVG is then decoded in this process. Size
 * limits are checked before drawing, and a picture that fails still counts as recognised and
 * carries a reason.
 */
#include "engine/MetafileRasterizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/svg.h>

#include "engine/IsolatedCall.h"
#include "engine/VipsRuntime.h"

namespace pixelsieve::engine {

namespace {

// EMF sizes are scaled to this resolution and wmf_display_size is asked for it on both axes, so
// one pair of limits fits both formats.
constexpr double metafile_dpi = 96.0;
// libwmf divides by zero and draws for many seconds on some damaged files (found by fuzzing),
// and libemf2svg parses the same kind of records: both run in a child process, cut off after
// this.
constexpr std::chrono::milliseconds metafile_time_limit{10000};
// vips scales SVG user units by dpi / 72; the SVGs here are drawn in 96-dpi pixels already.
constexpr double svg_load_dpi = 72.0;

// Little-endian read with no bounds check: the caller must know that four bytes exist from `at`.
std::uint32_t read_u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Starting at the highest byte leaves bytes[at] lowest on any host: D7 CD C6 9A gives
    // 0x9AC6CDD7. The cast keeps bytes from 0x80 up from being sign-extended over the others.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t read_u16(const std::string& bytes, std::size_t at)
{
    return std::uint16_t(static_cast<unsigned char>(bytes[at]) |
                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The 88-byte minimum also covers every header field rasterize_emf reads, the last of which ends
// at byte 84.
bool is_emf(const std::string& bytes)
{
    // EMR_HEADER first, with the " EMF" signature.
    return bytes.size() >= 88 && read_u32(bytes, 0) == 1 && read_u32(bytes, 40) == 0x464D4520;
}

// Each length test comes before the reads it protects. A match means at least 18 bytes, which
// largest_record_lie relies on for its first read.
bool is_wmf(const std::string& bytes)
{
    if (bytes.size() >= 22 && read_u32(bytes, 0) == 0x9AC6CDD7) // placeable header
        return true;
    // Bare METAHEADER: in memory or on disk, 9 words long, Windows 3.0 or later.
    return bytes.size() >= 18 && (read_u16(bytes, 0) == 1 || read_u16(bytes, 0) == 2) &&
           read_u16(bytes, 2) == 9 &&
           (read_u16(bytes, 4) == 0x0300 || read_u16(bytes, 4) == 0x0100);
}

std::string size_text(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Meant for sizes that extent_ok has turned down: if neither side is below 1, one of them must be
// over the maximum.
std::string out_of_range(long long width, long long height)
{
    if (width < 1 || height < 1)
        return "the metafile's picture is empty: " + size_text(width, height) + " pixels";
    return "the metafile claims a picture of " + size_text(width, height) +
           " pixels at 96 dpi, more than " + std::to_string(max_metafile_extent) + " per side";
}

// Both limits are inclusive: 65536 passes, 65537 does not. Passing also means that both sides fit
// an int and that capped() never divides by zero.
bool extent_ok(long long width, long long height)
{
    return width >= 1 && height >= 1 && width <= max_metafile_extent &&
           height <= max_metafile_extent;
}

// The picture's size with the long side brought down to max_metafile_side.
std::pair<int, int> capped(double width, double height)
{
    // The scale never exceeds 1, so small pictures are not enlarged. 8192 x 1024 gives 0.5 and so
    // 4096 x 512; 65536 x 1 gives 1/16, where the short side would round to 0 and is held at 1.
    const double scale = std::min(1.0, max_metafile_side / std::max(width, height));
    return {std::max(1, int(std::lround(width * scale))),
            std::max(1, int(std::lround(height * scale)))};
}

// Runs the lazy vips pipeline to its end, so that the result no longer depends on the buffer the
// image was loaded from. On failure the image stays empty and the reason is always filled.
DecodeResult materialised(VipsImageHandle image, const char* what)
{
    DecodeResult result;
    result.recognised = true;
    VipsImageHandle memory(vips_image_copy_memory(image.get()));
    if (!memory) {
        result.reason = take_vips_errors();
        if (result.reason.empty())
            result.reason = std::string("the image library could not draw the ") + what;
        return result;
    }
    result.image = std::move(memory);
    return result;
}

// Draws the SVG at `scale` times its own size, less when the long side would pass the cap.
DecodeResult render_svg_as(const std::string& svg, const char* what, double scale = 1.0)
{
    DecodeResult result;
    result.recognised = true;
    VipsImageHandle header;
    // This first load is lazy and serves to learn the picture's size; no pixels are needed yet.
    if (vips_svgload_buffer(const_cast<char*>(svg.data()), svg.size(), header.out(), "dpi",
                            svg_load_dpi, nullptr) != 0) {
        result.reason = take_vips_errors();
        if (result.reason.empty())
            result.reason = std::string("librsvg could not read the ") + what;
        return result;
    }
    // Measured after scaling, since `scale` may be above 1. A 3000 x 2000 SVG at scale 2 would be
    // 6000 wide, so the scale drops to 2 * 4096 / 6000, about 1.365, and the width to 4096.
    const double long_side =
        std::max(vips_image_get_width(header.get()), vips_image_get_height(header.get())) * scale;
    if (long_side > max_metafile_side)
        scale *= max_metafile_side / long_side;
    VipsImageHandle image = std::move(header);
    // At a scale of exactly 1.0 the first load already has the right size and is used as it is.
    // Otherwise the text is loaded again, so that librsvg draws the shapes at the final size
    // instead of pixels being resampled.
    if (scale != 1.0 && vips_svgload_buffer(const_cast<char*>(svg.data()), svg.size(), image.out(),
                                            "dpi", svg_load_dpi, "scale", scale, nullptr) != 0) {
        result.reason = take_vips_errors();
        if (result.reason.empty())
            result.reason = std::string("librsvg could not scale the ") + what;
        return result;
    }
    // svg.data() must outlive the lazy load: draw it now.
    return materialised(std::move(image), what);
}

// For buffers that a C library got from malloc; the default deleter would call delete on them.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// Expects bytes that passed is_emf. The size is worked out and judged from the header here, so a
// refused picture starts no child process.
DecodeResult rasterize_emf(const std::string& bytes)
{
    DecodeResult result;
    result.recognised = true;
    // rclBounds, inclusive pixels of the reference device: what libemf2svg sizes its SVG by.
    // The reference device's resolution (szlDevice over szlMillimeters) brings them to 96 dpi.
    const auto left = static_cast<std::int32_t>(read_u32(bytes, 8));
    const auto top = static_cast<std::int32_t>(read_u32(bytes, 12));
    const auto right = static_cast<std::int32_t>(read_u32(bytes, 16));
    const auto bottom = static_cast<std::int32_t>(read_u32(bytes, 20));
    const auto device_pixels = static_cast<std::int32_t>(read_u32(bytes, 72));
    const auto device_millimetres = static_cast<std::int32_t>(read_u32(bytes, 80));
    double scale = 1.0;
    // One horizontal resolution serves both axes. 3840 pixels over 508 mm is 192 dpi and gives
    // 0.5; if either field is zero or negative the scale stays 1.
    if (device_pixels > 0 && device_millimetres > 0)
        scale = metafile_dpi / (device_pixels * 25.4 / device_millimetres);
    // Widened before subtracting, because the difference of two 32-bit edges can overflow 32 bits.
    // The edges are inclusive, so 0 to 99 is 100 pixels; reversed edges come out at 0 or less and
    // are refused as empty.
    const long long width = std::llround(((long long)right - left + 1) * scale);
    const long long height = std::llround(((long long)bottom - top + 1) * scale);
    if (!extent_ok(width, height)) {
        result.reason = out_of_range(width, height);
        return result;
    }
    const IsolatedResult converted = run_isolated(
        "libemf2svg",
        [&](std::string& out) {
            generatorOptions options{};
            // No prefix: with one, libemf2svg closes some elements without it and breaks the
            // XML.
            char name_space[] = "";
            options.nameSpace = name_space;
            options.verbose = false;
            options.emfplus = true;
            options.svgDelimiter = true;
            std::string input = bytes; // libemf2svg takes a mutable buffer
            char* svg = nullptr;
            size_t svg_length = 0;
            const int ok = emf2svg(input.data(), input.size(), &svg, &svg_length, &options);
            // Takes ownership before the result is checked, so the buffer is also freed on the
            // failure path.
            std::unique_ptr<char, FreeDeleter> owned(svg);
            // libemf2svg says only yes or no.
            if (ok != 1 || !svg || svg_length == 0) {
                out = "libemf2svg could not convert the EMF picture: damaged or unsupported "
                      "records";
                return false;
            }
            out.assign(svg, svg_length);
            return true;
        },
        metafile_time_limit);
    if (!converted.ok) {
        result.reason = converted.reason;
        return result;
    }
    // The SVG is still in reference device pixels; the scale brings it to 96 dpi and render_svg_as
    // applies the cap.
    return render_svg_as(converted.bytes, "EMF picture", scale);
}

// There is no default case: a code outside the list reaches the last line, so every failure has
// some words.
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
    // Each step runs only if the one before succeeded, so error_ keeps the first failure. Check
    // error() before using api(), bbox() or play().
    WmfPlayer(const std::string& bytes, void (*device)(wmfAPI*)) : bytes_(bytes)
    {
        wmfAPI_Options options{};
        options.function = device;
        const unsigned long flags =
            WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        error_ = wmf_api_create(&api_, flags, &options);
        // Opens the member copy, not the parameter: libwmf keeps the pointer and wants it mutable.
        if (error_ == wmf_E_None)
            error_ = wmf_mem_open(api_, reinterpret_cast<unsigned char*>(bytes_.data()),
                                  long(bytes_.size()));
        // The scan finds the picture's bounds, which the drawing devices need before play().
        if (error_ == wmf_E_None)
            error_ = wmf_scan(api_, 0, &bbox_);
    }
    ~WmfPlayer()
    {
        if (api_) {
            wmf_mem_close(api_);
            wmf_api_destroy(api_);
        }
    }
    // A copy would close and destroy the same api_ a second time.
    WmfPlayer(const WmfPlayer&) = delete;
    WmfPlayer& operator=(const WmfPlayer&) = delete;

    wmfAPI* api() const { return api_; }
    wmf_error_t error() const { return error_; }
    const wmfD_Rect& bbox() const { return bbox_; }
    // The device must be fully set up first. The outcome replaces error_, so error() afterwards
    // speaks of this play.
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

// Sink callback for gd's PNG encoder, with the output string as context. It may be called
// repeatedly, each call adding to the end; returning the full length reports that everything was
// taken.
int append_png(void* context, char* buffer, int length)
{
    static_cast<std::string*>(context)->append(buffer, std::size_t(length));
    return length;
}

// True when every pixel of the in-memory image is the same.
bool one_colour_only(VipsImage* image)
{
    const auto* pixels = static_cast<const unsigned char*>(VIPS_IMAGE_ADDR(image, 0, 0));
    const std::size_t pixel = VIPS_IMAGE_SIZEOF_PEL(image);
    const std::size_t size = VIPS_IMAGE_SIZEOF_IMAGE(image);
    // Compares whole pixels, any alpha included, with the first one. Rows of an in-memory image
    // follow each other without gaps, so one running offset covers them all. A single-pixel image
    // counts as one colour.
    for (std::size_t at = pixel; at < size; at += pixel)
        if (std::memcmp(pixels, pixels + at, pixel) != 0)
            return false;
    return true;
}

// Plays `bytes` on libwmf's `device` in a child process; `draw` sets the device up, plays
// and puts the picture (or the reason it has none) into its output.
IsolatedResult play_wmf_isolated(const std::string& bytes, void (*device)(wmfAPI*),
                                 const std::function<bool(WmfPlayer&, std::string&)>& draw)
{
    return run_isolated(
        "libwmf",
        [&](std::string& output) {
            // Built inside the child, so that opening and scanning fall under the time limit too.
            // `draw` is only reached with a player that is ready to play.
            WmfPlayer player(bytes, device);
            if (player.error() != wmf_E_None) {
                output = wmf_error_words(player.error());
                return false;
            }
            return draw(player, output);
        },
        metafile_time_limit);
}

// Expects sides that are already capped. `one_colour` is written only once a PNG has been loaded,
// so the caller must initialise it.
DecodeResult wmf_with_gd(const std::string& bytes, int width, int height, bool& one_colour)
{
    DecodeResult result;
    result.recognised = true;
    const IsolatedResult drawn =
        play_wmf_isolated(bytes, wmf_gd_function, [&](WmfPlayer& player, std::string& png) {
            // libwmf offers no way to free a gd image it hands out (wmf_gd_image); only its
            // own PNG encoder disposes of one, so take the picture as PNG.
            wmf_gd_t* device = WMF_GD_GetData(player.api());
            if (!(device->flags & WMF_GD_SUPPORTS_PNG)) {
                png = "libwmf was built without PNG output";
                return false;
            }
            device->type = wmf_gd_png;
            device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
            // The encoder writes straight into the child's output string. If playing fails, the
            // assignment below replaces any partial PNG with the reason.
            device->sink.context = &png;
            device->sink.function = append_png;
            device->bbox = player.bbox();
            device->width = unsigned(width);
            device->height = unsigned(height);
            if (player.play() != wmf_E_None) {
                png = wmf_error_words(player.error());
                return false;
            }
            return true;
        });
    if (!drawn.ok) {
        result.reason = drawn.reason;
        return result;
    }
    std::string png = drawn.bytes;
    VipsImageHandle image;
    // The load is lazy and reads from `png`, which therefore has to live until materialised() has
    // drawn the picture.
    if (png.empty() || vips_pngload_buffer(png.data(), png.size(), image.out(), nullptr) != 0) {
        take_vips_errors();
        result.reason = "libwmf's gd device drew nothing";
        return result;
    }
    result = materialised(std::move(image), "WMF picture");
    one_colour = result.image && one_colour_only(result.image.get());
    return result;
}

DecodeResult wmf_with_svg(const std::string& bytes, int width, int height)
{
    DecodeResult result;
    result.recognised = true;
    const IsolatedResult drawn =
        play_wmf_isolated(bytes, wmf_svg_function, [&](WmfPlayer& player, std::string& svg) {
            wmf_svg_t* device = WMF_SVG_GetData(player.api());
            char description[] = "Pixelsieve";
            device->Description = description;
            device->out = wmf_stream_create(player.api(), nullptr);
            device->bbox = player.bbox();
            device->width = unsigned(width);
            device->height = unsigned(height);
            device->flags |= WMF_SVG_INLINE_IMAGES;
            // A stream that could not be created is reported as lack of memory, and nothing is
            // played.
            const wmf_error_t played = device->out ? player.play() : wmf_E_InsMem;
            char* memory = nullptr;
            unsigned long length = 0;
            // Closing the stream hands over the text collected in memory. This happens before
            // `played` is examined, so a failed play releases the stream as well.
            if (device->out)
                wmf_stream_destroy(player.api(), device->out, &memory, &length);
            if (memory) {
                svg.assign(memory, length);
                // The text comes from libwmf's own allocator and must go back through the same
                // api, not through free().
                wmf_free(player.api(), memory);
            }
            if (played != wmf_E_None) {
                svg = wmf_error_words(played);
                return false;
            }
            return true;
        });
    if (!drawn.ok) {
        result.reason = drawn.reason;
        return result;
    }
    std::string svg = drawn.bytes;
    if (svg.empty()) {
        result.reason = "libwmf's svg device wrote nothing";
        return result;
    }
    // No scale is passed because the device was already given the capped size.
    return render_svg_as(mend_libwmf_svg(std::move(svg)), "WMF picture");
}

// libwmf allocates the header's largest record size up front: a few bytes can ask for
// gigabytes. No record of a real file is larger than the file.
std::optional<std::string> largest_record_lie(const std::string& bytes)
{
    // A placeable header puts 22 bytes in front of the METAHEADER, which moves every field by that
    // much.
    const std::size_t header = read_u32(bytes, 0) == 0x9AC6CDD7 ? 22 : 0;
    if (bytes.size() < header + 18)
        return std::nullopt; // libwmf tells a short file itself
    // The field counts 16-bit words. It is widened before doubling, as 0x80000000 words would wrap
    // to 0 in 32 bits; 0xFFFFFFFF gives 8589934590 bytes.
    const std::uint64_t largest = std::uint64_t(read_u32(bytes, header + 12)) * 2;
    if (largest <= bytes.size())
        return std::nullopt;
    return "the WMF header claims a largest record of " + std::to_string(largest) +
           " bytes in a file of " + std::to_string(bytes.size()) + " bytes";
}

// Uses up to three children in turn, for the size, gd and svg, each with its own time limit. The
// record size is checked first because opening the file in any of them would already make the
// allocation.
DecodeResult rasterize_wmf(const std::string& bytes)
{
    DecodeResult result;
    result.recognised = true;
    if (auto lie = largest_record_lie(bytes)) {
        result.reason = *lie;
        return result;
    }
    const IsolatedResult sized = run_isolated(
        "libwmf",
        [&](std::string& out) {
            WmfPlayer sizing(bytes, wmf_gd_function);
            if (sizing.error() != wmf_E_None) {
                out = wmf_error_words(sizing.error());
                return false;
            }
            unsigned size[2] = {0, 0};
            const wmf_error_t error =
                wmf_display_size(sizing.api(), &size[0], &size[1], metafile_dpi, metafile_dpi);
            if (error != wmf_E_None) {
                out = wmf_error_words(error);
                return false;
            }
            // Two raw unsigned values cross the process boundary; parent and child run the same
            // program, so the layout agrees.
            out.assign(reinterpret_cast<const char*>(size), sizeof size);
            return true;
        },
        metafile_time_limit);
    // The exact length is required because the memcpy calls below read both values without further
    // checks.
    if (!sized.ok || sized.bytes.size() != 2 * sizeof(unsigned)) {
        result.reason = sized.ok ? "libwmf gave no size" : sized.reason;
        return result;
    }
    unsigned width = 0;
    unsigned height = 0;
    std::memcpy(&width, sized.bytes.data(), sizeof width);
    std::memcpy(&height, sized.bytes.data() + sizeof width, sizeof height);
    if (!extent_ok(width, height)) {
        result.reason = out_of_range(width, height);
        return result;
    }
    const auto [w, h] = capped(width, height);
    bool one_colour = false;
    DecodeResult gd = wmf_with_gd(bytes, w, h, one_colour);
    if (gd.image && !one_colour)
        return gd;
    // gd loses clipped drawings and white-on-clear logos; the svg device draws those.
    DecodeResult svg = wmf_with_svg(bytes, w, h);
    if (svg.image)
        return svg;
    if (gd.image) // one colour, but what gd drew is all there is
        return gd;
    // With both devices failed, gd's reason is preferred and svg's is used only if gd left none.
    result.reason = gd.reason.empty() ? svg.reason : gd.reason;
    return result;
}

} // namespace

// The result is marked recognised even when librsvg rejects the text, so callers must look at the
// image or the reason.
DecodeResult render_svg(const std::string& svg)
{
    return render_svg_as(svg, "SVG picture");
}

std::string mend_libwmf_svg(std::string svg)
{
    std::string mended;
    mended.reserve(svg.size() + 128);
    for (std::size_t i = 0; i < svg.size();) {
        const auto c = static_cast<unsigned char>(svg[i]);
        // The lead byte tells the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, 0xF0
        // gives 4. A stray continuation byte such as 0x80 gives 0 and is mended.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        // The length is checked first so that the loop below cannot read past the end; a sequence
        // cut off there is mended byte by byte.
        bool valid = length > 0 && i + length <= svg.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(svg[i + k]) & 0xC0) == 0x80;
        if (valid && length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            valid = false;
        if (valid) {
            mended.append(svg, i, length);
            i += length;
        } else if (c < 0x20) {
            mended += ' '; // control characters are not allowed in XML 1.0
            ++i;
        } else {
            // Only bytes from 0x80 up get here. Each becomes the two-byte UTF-8 form of the same
            // code: 0xE9 turns into C3 A9. Just one byte is consumed, so the next is judged
            // afresh.
            mended += char(0xC0 | (c >> 6));
            mended += char(0x80 | (c & 0x3F));
            ++i;
        }
    }
    const auto root = mended.find("<svg");
    if (root != std::string::npos) {
        const auto end = mended.find('>', root);
        // Only the root tag is searched, so a declaration further down does not count. Without a
        // closing '>' the head is empty and both declarations are added.
        const std::string head = mended.substr(root, end == std::string::npos ? 0 : end - root);
        std::string declarations;
        if (head.find("xmlns=") == std::string::npos)
            declarations += " xmlns=\"http://www.w3.org/2000/svg\"";
        if (head.find("xmlns:xlink=") == std::string::npos)
            declarations += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        // Goes right after "<svg". Each declaration starts with a space, so it stands apart from
        // the tag name and from the attributes that follow.
        mended.insert(root + 4, declarations);
    }
    return mended;
}

// The two tests cannot both match: an EMF has zeros in bytes 2 and 3, where a bare WMF has 9, and
// the placeable signature differs from the EMF's first word.
DecodeResult rasterize_metafile(const std::string& bytes)
{
    if (is_emf(bytes))
        return rasterize_emf(bytes);
    if (is_wmf(bytes))
        return rasterize_wmf(bytes);
    return {};
}

} // namespace pixelsieve::engine
