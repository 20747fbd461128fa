#include "engine/ImageConversion.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string_view>
#include <system_error>

#include <vips/vips.h>

#include "engine/DecodeResult.h"
#include "engine/FileNames.h"
#include "engine/JpxDecoder.h"
#include "engine/MetafileRasterizer.h"
#include "engine/QtImageReader.h"
#include "engine/VipsImageHandle.h"
#include "engine/VipsRuntime.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace fs = std::filesystem;

namespace {

enum class Encoder { jpeg, png };

std::string errno_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string vips_reason(const char* fallback)
{
    std::string reason = take_vips_errors();
    return reason.empty() ? std::string(fallback) : reason;
}

std::string too_many_pixels(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels is above the limit of " + std::to_string(max_image_pixels) + " pixels";
}

// Reads the whole file so that nothing holds it open once decoding starts.
std::optional<std::string> read_file(const fs::path& path, std::string& bytes)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error)
        return error.message();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open the file: " + errno_text(errno);
    bytes.resize(size);
    in.read(bytes.data(), std::streamsize(size));
    if (std::size_t(in.gcount()) != size)
        return "cannot read the file: " + errno_text(errno);
    if (bytes.empty())
        return std::string("the file is empty");
    return std::nullopt;
}

// Any vips image to 8-bit sRGB with alpha, colour-managed through its own profile.
std::optional<std::string> to_srgb_rgba(VipsImageHandle& image)
{
    VipsImageHandle next;
    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)) {
        if (vips_icc_transform(image.get(), next.out(), "srgb", "embedded", TRUE, nullptr) == 0)
            image = std::move(next);
        else
            take_vips_errors(); // a broken profile: convert as if there were none
    }
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return vips_reason("the image library could not convert the colours to sRGB");
        image = std::move(next);
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), next.out(), nullptr) != 0)
            return vips_reason("the image library could not convert the samples to 8 bits");
        image = std::move(next);
    }
    const int bands = vips_image_get_bands(image.get());
    if (bands == 3) {
        if (vips_bandjoin_const1(image.get(), next.out(), 255.0, nullptr) != 0)
            return vips_reason("the image library could not add an alpha channel");
        image = std::move(next);
    } else if (bands > 4) {
        if (vips_extract_band(image.get(), next.out(), 0, "n", 4, nullptr) != 0)
            return vips_reason("the image library could not drop the extra channels");
        image = std::move(next);
    } else if (bands < 3) {
        // sRGB conversion gives three colour bands; anything less is a picture we can't map.
        return "the image has " + std::to_string(bands) + " channels that do not map to RGB";
    }
    return std::nullopt;
}

// Photos record how the camera was held; the converted file carries no metadata, so the
// pixels themselves must be turned, or the picture shows on its side.
bool needs_rotation(VipsImage* image)
{
    int orientation = 1;
    if (!vips_image_get_typeof(image, VIPS_META_ORIENTATION) ||
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0) {
        take_vips_errors();
        return false;
    }
    return orientation >= 2 && orientation <= 8;
}

// libpng only warns about missing rows and vips then draws them blank, so a PNG cut short
// would convert "fine" and its source be deleted. Walks the chunks up to IEND.
bool png_cut_short(const std::string& bytes)
{
    std::size_t at = 8; // signature
    while (at + 12 <= bytes.size()) {
        std::uint64_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
        if (bytes.compare(at + 4, 4, "IEND") == 0)
            return false;
        at += 12 + length;
    }
    return true;
}

// The vips loader that claims `bytes`, or null. vips asks every loader, blocked ones too, so
// ImageMagick's sniffer runs here, and it is not safe on several threads at once.
const char* find_vips_loader(const std::string& bytes)
{
    static std::mutex sniffing;
    std::lock_guard lock(sniffing);
    return vips_foreign_find_load_buffer(bytes.data(), bytes.size());
}

// The file read once, with the vips loader of our allowed set that claims it (null for
// everything else, JPEG 2000 included), asked for once.
struct Source {
    std::string bytes;
    const char* loader = nullptr;
};

// vips still names a blocked loader (ImageMagick's); those files are not for vips.
const char* allowed_vips_loader(const std::string& bytes)
{
    if (is_jpeg2000(bytes))
        return nullptr;
    const char* loader = find_vips_loader(bytes);
    return loader && is_allowed_loader(loader) ? loader : nullptr;
}

DecodeResult decode_with_vips(const std::string& bytes, const char* loader)
{
    DecodeResult result;
    if (!loader)
        return result;
    result.recognised = true;
    if (std::string_view(loader).find("Png") != std::string_view::npos && png_cut_short(bytes)) {
        result.reason = "the PNG file is cut short: its chunks end before the closing IEND";
        return result;
    }
    // Only the header is read here; the first frame or page is the default.
    VipsImageHandle image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                     VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                     VIPS_FAIL_ON_TRUNCATED, nullptr));
    if (!image) {
        result.reason = vips_reason("the image library could not read the file's header");
        return result;
    }
    const std::uint64_t width = vips_image_get_width(image.get());
    const std::uint64_t height = vips_image_get_height(image.get());
    if (width * height > max_image_pixels) {
        result.reason = too_many_pixels(width, height);
        return result;
    }
    if (needs_rotation(image.get())) {
        // Turning by 90 degrees reads out of order, so such a picture is decoded in full.
        VipsImageHandle whole(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                         VIPS_ACCESS_RANDOM, "fail_on",
                                                         VIPS_FAIL_ON_TRUNCATED, nullptr));
        if (!whole || vips_autorot(whole.get(), image.out(), nullptr) != 0) {
            result.reason = vips_reason("the image library could not turn the picture upright");
            return result;
        }
    }
    result.image = std::move(image);
    return result;
}

// The first frame of `bytes` as 8-bit sRGB + alpha. The pipeline reads `bytes` lazily while
// it is encoded, so no full RGBA copy is ever held; `bytes` must outlive the image.
DecodeResult decode(const Source& source)
{
    const std::string& bytes = source.bytes;
    DecodeResult result = is_jpeg2000(bytes) ? decode_jpeg2000(bytes, max_image_pixels)
                                             : decode_with_vips(bytes, source.loader);
    if (!result.recognised)
        result = rasterize_metafile(bytes);
    if (!result.recognised)
        result = decode_with_qt(bytes, max_image_pixels);
    if (!result.recognised)
        result.reason = "not an image in a known format";
    if (!result.image) {
        if (result.reason.empty())
            result.reason = "the image could not be decoded";
        return result;
    }
    if (auto failed = to_srgb_rgba(result.image)) {
        result.image.reset();
        result.reason = *failed;
        return result;
    }
    return result;
}

struct SaveBuffer {
    void* data = nullptr;
    size_t length = 0;
    ~SaveBuffer() { g_free(data); }
};

std::optional<std::string> encode(VipsImage* rgba, Encoder encoder, std::string& bytes)
{
    SaveBuffer buffer;
    if (encoder == Encoder::jpeg) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        VipsImageHandle flat;
        const int flattened = vips_flatten(rgba, flat.out(), "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (flattened != 0)
            return vips_reason("the image library could not flatten the picture on white");
        // 4:4:4, no chroma subsampling: many pictures here are charts and diagrams whose
        // coloured lines and text would bleed at half chroma resolution. No Huffman
        // optimisation: libjpeg then holds every coefficient of the picture in memory.
        if (vips_jpegsave_buffer(flat.get(), &buffer.data, &buffer.length, "Q", 95, "strip", TRUE,
                                 "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr) != 0)
            return vips_reason("the image could not be decoded and encoded as JPEG");
    } else {
        // libpng's own default of adaptive row filters: vips' default of none gives files up
        // to twice as large for drawings and screenshots.
        if (vips_pngsave_buffer(rgba, &buffer.data, &buffer.length, "strip", TRUE, "bitdepth", 8,
                                "filter", VIPS_FOREIGN_PNG_FILTER_ALL, nullptr) != 0)
            return vips_reason("the image could not be decoded and encoded as PNG");
    }
    bytes.assign(static_cast<const char*>(buffer.data), buffer.length);
    return std::nullopt;
}

// Short, so that it fits wherever the target's own name fits.
fs::path temporary_beside(const fs::path& target)
{
    // One engine per thread: the conversion pool converts on several threads at once.
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string name =
        ".pixelsieve-" + std::to_string(random() % 1'000'000'000'000ull) + ".tmp";
    return target.parent_path() / platform::from_utf8(name);
}

// Writes a temporary file beside `target` and renames it over the target, so that a failure
// leaves neither a partial target nor a truncated source.
std::optional<std::string> write_replacing(const fs::path& target, const std::string& bytes)
{
    const fs::path temporary = temporary_beside(target);
    std::error_code ignored;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return "cannot create a file in the folder: " + errno_text(errno);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            const int error = errno;
            fs::remove(temporary, ignored);
            return "cannot write the converted file: " + errno_text(error);
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, ignored);
        return "cannot put the converted file in place: " + error.message();
    }
    return std::nullopt;
}

bool same_name(const std::string& a, const std::string& b)
{
    return a == b || (platform::file_names_ignore_case() && to_lower(a) == to_lower(b));
}

// What a conversion attempt beside others came to.
enum class Shared { converted, failed, not_tried };

std::optional<std::string> convert_locked(const fs::path& image_path, const std::string& name,
                                          const std::string& lower, Encoder encoder,
                                          const Source& source, Shared* shared);

std::optional<std::string> convert_one(const fs::path& image_path, std::string_view target_format)
{
    const std::string name = file_name_utf8(image_path);
    const std::string lower = to_lower(target_format);
    Encoder encoder;
    if (lower == "jpeg")
        encoder = Encoder::jpeg;
    else if (lower == "png")
        encoder = Encoder::png;
    else
        return "no encoder for the format \"" + std::string(target_format) + "\"";

    if (auto failed = start_vips())
        return *failed;
    // The whole file is read and closed first: it may be replaced or deleted below.
    Source source;
    if (auto failed = read_file(image_path, source.bytes))
        return *failed;
    {
        // Beside other conversions, where vips' error buffer may hold anyone's text: a
        // failure here is done again alone below, which gives its own reason. A failed
        // attempt changes nothing that the second one would not do again in the same way.
        std::shared_lock lock(vips_lock());
        // Beside another conversion one vips thread each does better than vips' own pool
        // per picture, whose threads then only contend; a conversion alone keeps the pool.
        // The bytes written are the same either way.
        source.loader = allowed_vips_loader(source.bytes);
        // Files that only vips' own loaders read may convert beside others; the rest go
        // through libraries not known to be safe on several threads at once.
        if (source.loader) {
            static std::atomic<int> running{0};
            vips_concurrency_set(++running > 1 ? 1 : 0);
            Shared shared = Shared::not_tried;
            convert_locked(image_path, name, lower, encoder, source, &shared);
            --running;
            if (shared == Shared::converted)
                return std::nullopt;
        }
    }
    std::unique_lock lock(vips_lock());
    vips_concurrency_set(0);
    take_vips_errors(); // whatever an earlier vips user left behind is not ours
    return convert_locked(image_path, name, lower, encoder, source, nullptr);
}

// The conversion proper, under vips_lock(): shared when `shared` is set (which it then
// tells how it went), else exclusive.
std::optional<std::string> convert_locked(const fs::path& image_path, const std::string& name,
                                          const std::string& lower, Encoder encoder,
                                          const Source& source, Shared* shared)
{
    const auto outcome = [shared](std::optional<std::string> failed) {
        if (shared)
            *shared = failed ? Shared::failed : Shared::converted;
        return failed;
    };
    std::string encoded;
    {
        DecodeResult decoded = decode(source);
        if (!decoded.image)
            return outcome(decoded.reason);
        if (auto failed = encode(decoded.image.get(), encoder, encoded))
            return outcome(*failed);
    }

    const std::string target_name = stem(name) + "." + lower;
    const fs::path target = image_path.parent_path() / platform::from_utf8(target_name);
    if (auto failed = write_replacing(target, encoded))
        return outcome(*failed);
    if (same_name(name, target_name))
        return outcome(std::nullopt);
    // A folder on a case-blind file system (a mounted share) holds one file for both names.
    std::error_code error;
    if (fs::equivalent(image_path, target, error))
        return outcome(std::nullopt);
    if (!fs::remove(image_path, error) && error)
        return outcome("converted, but the source could not be deleted: " + error.message());
    return outcome(std::nullopt);
}

} // namespace

std::optional<std::string> convert_image(const fs::path& image_path, std::string_view target_format)
{
    std::string name;
    try {
        name = file_name_utf8(image_path);
        auto reason = convert_one(image_path, target_format);
        if (!reason)
            return std::nullopt;
        if (reason->empty())
            *reason = "unknown error";
        return "画像変換失敗: " + name + " (" + *reason + ")";
    } catch (const std::exception& e) {
        return "画像変換失敗: " + name + " (" + e.what() + ")";
    } catch (...) {
        return "画像変換失敗: " + name + " (unexpected error)";
    }
}

} // namespace pixelsieve::engine
