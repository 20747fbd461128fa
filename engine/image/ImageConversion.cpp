#include "engine/image/ImageConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <zlib.h>

#include <vips/vips.h>

#include "engine/FileNames.h"
#include "engine/image/ConversionMemory.h"
#include "engine/image/DecodeResult.h"
#include "engine/image/DecodedPixels.h"
#include "engine/image/JpxDecoder.h"
#include "engine/image/MetafileRasterizer.h"
#include "engine/image/PixelLimit.h"
#include "engine/image/PngDecoder.h"
#include "engine/image/PngEncoder.h"
#include "engine/image/PngRowWriter.h"
#include "engine/image/QtImageReader.h"
#include "engine/image/VipsImageHandle.h"
#include "engine/image/VipsRuntime.h"
#include "platform/AtomicSave.h"
#include "platform/ByteOrder.h"
#include "platform/LongPath.h"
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

// What the first bytes must hold for any of our decoders to know a format.
constexpr std::size_t kHeadSize = 64 * 1024;
// The decoders that work on the file's bytes in memory (JPEG 2000, metafiles, Qt's) take
// files up to this size; vips' loaders read any size from the file as they go.
constexpr std::uintmax_t kLargestInMemory = std::uintmax_t{256} << 20;

std::optional<std::string> read_bytes(const fs::path& path, std::uintmax_t count,
                                      std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open the file: " + errno_text(errno);
    bytes.resize(count);
    in.read(bytes.data(), std::streamsize(count));
    if (std::uintmax_t(in.gcount()) != count)
        return "cannot read the file: " + errno_text(errno);
    return std::nullopt;
}

// Any vips image to 8-bit sRGB, with its alpha when it has one, colour-managed through its own
// profile. An opaque picture stays RGB: the JPEG needs no canvas for it, and the PNG writer
// adds the alpha of 255 itself.
std::optional<std::string> to_srgb(VipsImageHandle& image)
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
    if (bands > 4) {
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
// would convert "fine" and its source be deleted. Walks the chunks (seeking past their data)
// up to IEND; without one, the image data is whole when its zlib stream reaches its end.
// Writers that leave out IEND itself (LibreOffice's templates) are read by every decoder.
bool png_cut_short(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false; // the loader reports what is wrong with the file
    z_stream zlib{};
    if (inflateInit(&zlib) != Z_OK)
        return false;
    std::vector<unsigned char> data(64 * 1024);
    std::vector<unsigned char> sink(256 * 1024);
    int inflated = Z_OK;
    bool ended = false;
    in.seekg(8); // signature
    unsigned char header[8];
    while (!ended && in.read(reinterpret_cast<char*>(header), sizeof header)) {
        std::uint64_t length = platform::be32(header);
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "IEND") {
            ended = true;
            break;
        }
        if (type != "IDAT" || inflated != Z_OK) {
            in.seekg(std::streamoff(length + 4), std::ios::cur); // data and CRC
            continue;
        }
        while (length > 0 && inflated == Z_OK) {
            const std::size_t piece = std::size_t(std::min<std::uint64_t>(length, data.size()));
            in.read(reinterpret_cast<char*>(data.data()), std::streamsize(piece));
            const std::size_t got = std::size_t(in.gcount());
            length -= got;
            zlib.next_in = data.data();
            zlib.avail_in = uInt(got);
            while (zlib.avail_in > 0 && inflated == Z_OK) {
                zlib.next_out = sink.data();
                zlib.avail_out = uInt(sink.size());
                inflated = inflate(&zlib, Z_NO_FLUSH);
                if (inflated == Z_BUF_ERROR && zlib.avail_out > 0)
                    inflated = Z_OK; // wants more input
            }
            if (got < piece)
                break; // the file ends inside this chunk
        }
        if (!in)
            break;
        in.seekg(4, std::ios::cur); // CRC
    }
    inflateEnd(&zlib);
    return !ended && inflated != Z_STREAM_END;
}

// The vips loader that claims the file, or null. Asked of the file, not of its head: some
// loaders must read further (libtiff the first directory, which libtiff and ImageMagick write
// after the strips). vips asks every loader, blocked ones too, so ImageMagick's sniffer runs
// here, and it is not safe on several threads at once.
const char* find_vips_loader(const fs::path& path)
{
    static std::mutex sniffing;
    std::lock_guard lock(sniffing);
    // A source, not a file name: vips would take a name's trailing "[...]" for options.
    VipsSource* file = vips_source_new_from_file(platform::to_utf8(path).c_str());
    if (!file)
        return nullptr;
    const char* loader = vips_foreign_find_load_source(file);
    g_object_unref(file);
    return loader;
}

// The file to decode, known by its content: the vips loader of our allowed set that claims
// it (null for everything else, JPEG 2000 included), asked for once. Only the decoders that
// need the whole file in memory get `bytes`, read once.
struct Source {
    fs::path path;
    std::uintmax_t size = 0;
    std::string head;
    const char* loader = nullptr;
    std::string bytes;
    MetafileDrawing drawing; // drawn before any vips work
};

// vips still names a blocked loader (ImageMagick's); those files are not for vips.
const char* allowed_vips_loader(const Source& source)
{
    if (is_jpeg2000(source.head))
        return nullptr;
    const char* loader = find_vips_loader(source.path);
    return loader && is_allowed_loader(loader) ? loader : nullptr;
}

// The nickname of a source loader's file form ("VipsForeignLoadPngSource" -> "pngload"), or
// null.
const char* file_loader_of(std::string_view source_loader)
{
    constexpr std::string_view suffix = "Source";
    if (source_loader.size() <= suffix.size() ||
        source_loader.substr(source_loader.size() - suffix.size()) != suffix)
        return nullptr;
    const std::string file_class =
        std::string(source_loader.substr(0, source_loader.size() - suffix.size())) + "File";
    const GType type = g_type_from_name(file_class.c_str());
    return type ? vips_nickname_find(type) : nullptr;
}

// Opens the file lazily with `loader`: pixels are read as the pipeline pulls them.
VipsImageHandle open_with(const char* loader, const std::string& utf8_path, VipsAccess access)
{
    VipsImage* image = nullptr;
    if (vips_call(loader, utf8_path.c_str(), &image, "access", access, "fail_on",
                  VIPS_FAIL_ON_TRUNCATED, nullptr) != 0)
        return VipsImageHandle();
    return VipsImageHandle(image);
}

DecodeResult decode_with_vips(const Source& source)
{
    DecodeResult result;
    if (!source.loader)
        return result;
    result.recognised = true;
    const char* loader = file_loader_of(source.loader);
    if (!loader) {
        result.reason = std::string("no file loader for ") + source.loader;
        return result;
    }
    // Most PNGs are decoded whole in one pass once their memory is held (decode_png_now());
    // the rest stream through vips' loader, once their data has been seen to be whole.
    const bool png = std::string_view(loader) == "pngload";
    result.one_pass_png = png && may_decode_plain_png(source.size, source.head);
    if (png && !result.one_pass_png && png_cut_short(source.path)) {
        result.reason = "the PNG file is cut short: its image data ends early";
        return result;
    }
    const std::string utf8_path = platform::to_utf8(source.path);
    // Only the header is read here; the first frame or page is the default.
    VipsImageHandle image = open_with(loader, utf8_path, VIPS_ACCESS_SEQUENTIAL);
    if (!image) {
        // Cut short is the reason, as for every other PNG, where the header reads past the end.
        if (result.one_pass_png && png_cut_short(source.path)) {
            take_vips_errors();
            result.reason = "the PNG file is cut short: its image data ends early";
            return result;
        }
        result.reason = vips_reason("the image library could not read the file's header");
        return result;
    }
    const std::uint64_t width = vips_image_get_width(image.get());
    const std::uint64_t height = vips_image_get_height(image.get());
    if (width * height > max_image_pixels) {
        result.reason = too_many_pixels_text(width, height, max_image_pixels);
        return result;
    }
    // Progressive JPEGs keep every coefficient, interlaced PNGs every row; GIF, WebP and HEIF
    // frames are decoded whole.
    const std::string_view name(loader);
    int multiscan = 0;
    if (name == "jpegload")
        result.whole = vips_image_get_typeof(image.get(), "jpeg-multiscan") &&
                       vips_image_get_int(image.get(), "jpeg-multiscan", &multiscan) == 0 &&
                       multiscan != 0;
    else if (name == "pngload")
        result.whole = result.one_pass_png || vips_image_get_typeof(image.get(), "interlaced") != 0;
    else
        result.whole = name != "tiffload";
    if (needs_rotation(image.get())) {
        result.whole = true;
        // Turning by 90 degrees reads out of order, so such a picture is decoded in full.
        VipsImageHandle whole = open_with(loader, utf8_path, VIPS_ACCESS_RANDOM);
        if (!whole || vips_autorot(whole.get(), image.out(), nullptr) != 0) {
            result.reason = vips_reason("the image library could not turn the picture upright");
            return result;
        }
    }
    result.image = std::move(image);
    return result;
}

// The first frame of the source as 8-bit sRGB, with its alpha when it has one. A vips pipeline
// reads the file lazily while it is encoded, so no full copy is held; the file must stay until
// then.
DecodeResult decode(Source& source)
{
    DecodeResult result;
    if (source.loader) {
        result = decode_with_vips(source);
    } else if (source.drawing.recognised) {
        result = metafile_image(source.drawing);
    } else if (source.size > kLargestInMemory) {
        result.reason = "not an image in a known format (" + std::to_string(source.size) +
                        " bytes, and no loader knows its start)";
        return result;
    } else {
        if (source.bytes.size() != source.size)
            if (auto failed = read_bytes(source.path, source.size, source.bytes)) {
                result.reason = *failed;
                return result;
            }
        const std::string& bytes = source.bytes;
        // JPEG 2000 and Qt's pictures are decoded into memory; a drawing comes back as a PNG
        // that vips streams.
        if (is_jpeg2000(bytes))
            result = decode_jpeg2000(bytes, max_image_pixels);
        result.whole = true;
        if (!result.recognised) {
            result = rasterize_metafile(bytes);
            result.whole = false;
        }
        if (!result.recognised) {
            result = decode_with_qt(bytes, max_image_pixels);
            result.whole = true;
        }
    }
    if (!result.recognised)
        result.reason = "not an image in a known format";
    if (!result.image) {
        if (result.reason.empty())
            result.reason = "the image could not be decoded";
        return result;
    }
    if (auto failed = to_srgb(result.image)) {
        result.image.reset();
        result.reason = *failed;
        return result;
    }
    return result;
}

// A PNG that decode() opened for the one-pass decoder, decoded now in place of vips' lazy
// loader; or, when that decoder does not take it, checked for being cut short first.
std::optional<std::string> decode_png_now(const Source& source, DecodeResult& decoded)
{
    if (!decoded.one_pass_png)
        return std::nullopt;
    if (VipsImageHandle whole = decode_plain_png(source.path, source.size, source.head)) {
        if (auto failed = to_srgb(whole))
            return failed;
        decoded.image = std::move(whole);
        return std::nullopt;
    }
    if (png_cut_short(source.path))
        return std::string("the PNG file is cut short: its image data ends early");
    return std::nullopt;
}

// Encodes `image` (8-bit sRGB, with or without alpha) straight to `file`, row band by row band
// as the decoder delivers them.
std::optional<std::string> encode(VipsImage* image, Encoder encoder, const fs::path& file,
                                  [[maybe_unused]] int threads)
{
    const std::string utf8_file = platform::to_utf8(file);
    const bool has_alpha = vips_image_get_bands(image) == 4;
    if (encoder == Encoder::jpeg) {
        // An opaque picture on white is the picture itself (alpha 255 keeps every value), so
        // only one with alpha is flattened: the canvas costs as much as the encode.
        VipsImageHandle flat;
        if (has_alpha) {
            VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
            const int flattened = vips_flatten(image, flat.out(), "background", white, nullptr);
            vips_area_unref(VIPS_AREA(white));
            if (flattened != 0)
                return vips_reason("the image library could not flatten the picture on white");
        }
        // 4:4:4, no chroma subsampling: many pictures here are charts and diagrams whose
        // coloured lines and text would bleed at half chroma resolution. No Huffman
        // optimisation: libjpeg then holds every coefficient of the picture in memory.
        if (vips_jpegsave(has_alpha ? flat.get() : image, utf8_file.c_str(), "Q", 95, "strip", TRUE,
                          "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr) != 0)
            return vips_reason("the image could not be decoded and encoded as JPEG");
        return std::nullopt;
    }
    // The PNG is always RGBA: an opaque picture gains alpha 255 everywhere.
    VipsImageHandle rgba;
    if (!has_alpha) {
        if (vips_bandjoin_const1(image, rgba.out(), 255.0, nullptr) != 0)
            return vips_reason("the image library could not add an alpha channel");
        image = rgba.get();
    }
#if PIXELSIEVE_PNG_ENCODER
    const PngEncoder png(threads);
    if (auto failed = png.write(image, file)) {
        const std::string details = take_vips_errors();
        return *failed + (details.empty() ? "" : ": " + details);
    }
#else
    // Where libdeflate is missing (the Windows cache), vips writes PNG.
    // libpng's own default of adaptive row filters: vips' default of none gives files up
    // to twice as large for drawings and screenshots.
    if (vips_pngsave(image, utf8_file.c_str(), "strip", TRUE, "bitdepth", 8, "filter",
                     VIPS_FOREIGN_PNG_FILTER_ALL, nullptr) != 0)
        return vips_reason("the image could not be decoded and encoded as PNG");
#endif
    return std::nullopt;
}

// Short, so that it fits wherever the target's own name fits, and not yet in the folder; or
// the reason there is none. A folder that can no longer be searched (its rights taken away, a
// link loop put in its place) gives every name an error rather than "not found": that is
// the reason, and a few names all taken end the search too.
std::optional<std::string> temporary_beside(const fs::path& target, fs::path& path)
{
    std::error_code error;
    path = platform::unused_temporary_name(target.parent_path(), ".tmp", error);
    if (!path.empty())
        return std::nullopt;
    if (error)
        return "cannot make a temporary file in the folder: " + error.message();
    return "cannot make a temporary file in the folder: " +
           std::to_string(platform::kTemporaryNameTries) + " names tried were all taken";
}

// Encodes to a temporary file beside `target` and renames it over the target, so that a
// failure leaves neither a partial target nor a truncated source.
std::optional<std::string> encode_replacing(DecodeResult decoded, Encoder encoder,
                                            const fs::path& target, int threads)
{
    fs::path temporary;
    if (auto failed = temporary_beside(target, temporary))
        return failed;
    std::error_code ignored;
    auto failed = encode(decoded.image.get(), encoder, temporary, threads);
    // The source is closed before anything is renamed over or deletes it.
    decoded.image.reset();
    if (failed) {
        fs::remove(temporary, ignored);
        return failed;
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
    return name_key(a) == name_key(b);
}

// What a conversion holds while it runs: a picture in memory whole, its pixels (RGBA, and for
// a progressive JPEG its coefficients as well); a streamed one, the strips of vips' threads and
// the PNG bands in flight.
std::uint64_t memory_needed(VipsImage* image, bool whole, int threads)
{
    const std::uint64_t width = vips_image_get_width(image);
    const std::uint64_t pixels = width * std::uint64_t(vips_image_get_height(image));
    const std::uint64_t in_memory = pixels * 10;
    if (whole)
        return in_memory;
    const std::uint64_t streamed =
        std::uint64_t(std::max(threads, 1)) * ((std::uint64_t{6} << 20) + width * 4 * 256);
    return std::min(in_memory, streamed + (std::uint64_t{16} << 20));
}

// The run's memory as one conversion takes it: `share` is what it holds; `wanted` is set when
// it must wait for more, outside every vips lock.
struct MemoryTurn {
    ConversionMemory* memory = nullptr;
    MemoryShare share;
    std::uint64_t wanted = 0;
};

// Deletes the source of a conversion whose target is written, unless the target is that file.
std::optional<std::string> remove_converted_source(const ConversionTask& task)
{
    const std::string name = file_name_utf8(task.source);
    if (same_name(name, file_name_utf8(task.target)))
        return std::nullopt;
    // A folder on a case-blind file system (a mounted share) holds one file for both names.
    std::error_code error;
    if (fs::equivalent(task.source, task.target, error))
        return std::nullopt;
    if (!fs::remove(task.source, error) && error)
        return "converted, but the source could not be deleted: " + error.message();
    return std::nullopt;
}

std::optional<std::string> convert_locked(const ConversionTask& task, Encoder encoder,
                                          Source& source, int threads, MemoryTurn& turn);
std::optional<std::string> convert_pixels(const ConversionTask& task, Encoder encoder, int threads,
                                          ConversionMemory* memory);

std::optional<std::string> convert_one(const ConversionTask& task, ConversionFormat target_format,
                                       int threads, ConversionMemory* memory)
{
    Encoder encoder;
    if (target_format == ConversionFormat::jpeg)
        encoder = Encoder::jpeg;
    else if (target_format == ConversionFormat::png)
        encoder = Encoder::png;
    else
        return std::string("no encoder for the format in the settings");

    if (auto failed = start_vips())
        return *failed;
    if (task.pixels)
        return convert_pixels(task, encoder, threads, memory);
    Source source;
    source.path = task.pixels_from.empty() ? task.source : task.pixels_from;
    std::error_code error;
    source.size = fs::file_size(source.path, error);
    if (error)
        return error.message();
    if (source.size == 0)
        return std::string("the file is empty");
    // Formats are known by their start: a large file that is no picture is never read whole.
    if (auto failed =
            read_bytes(source.path, std::min<std::uintmax_t>(source.size, kHeadSize), source.head))
        return *failed;
    if (source.head.size() == source.size)
        source.bytes = source.head;
    // Metafiles are drawn by the helper before any vips work, which then runs alone: a drawing
    // can take seconds, and no other conversion could run meanwhile. The file and the picture
    // go through the pipes in pieces, the picture into a file beside the target.
    if (source.size <= kLargestInMemory && looks_like_metafile(source.head))
        source.drawing = draw_metafile(source.path, source.head, task.target.parent_path());
    MemoryTurn turn;
    turn.memory = memory;
    for (;;) {
        std::optional<std::string> outcome = run_vips_work(
            [&](bool alone) -> std::optional<std::string> {
                if (turn.wanted > 0)
                    return std::string("waits for memory"); // the wait comes first
                source.loader = allowed_vips_loader(source);
                // Files that only vips' own loaders read may convert beside others; the rest go
                // through libraries not known to be safe beside other vips work.
                if (!alone && !source.loader)
                    return std::string("not for vips alone");
                return convert_locked(task, encoder, source, threads, turn);
            },
            threads);
        if (turn.wanted == 0)
            return outcome;
        // Waited for holding nothing and no vips lock, so no two conversions wait for each
        // other; then done again with the share in hand.
        turn.share.reset();
        turn.share = MemoryShare(memory, memory->hold(turn.wanted));
        turn.wanted = 0;
    }
}

// The conversion proper, inside run_vips_work().
std::optional<std::string> convert_locked(const ConversionTask& task, Encoder encoder,
                                          Source& source, int threads, MemoryTurn& turn)
{
    DecodeResult decoded = decode(source);
    if (!decoded.image)
        return decoded.reason;
    if (turn.memory) {
        // vips has read the header only; a picture decoded whole by another decoder is here
        // already, but those run alone, one at a time.
        const std::uint64_t need = std::min(
            memory_needed(decoded.image.get(), decoded.whole, threads), turn.memory->total());
        if (turn.share.bytes() < need) {
            turn.share.reset();
            const std::uint64_t held = turn.memory->try_hold(need);
            if (held == 0) {
                turn.wanted = need;
                return std::string("waits for memory");
            }
            turn.share = MemoryShare(turn.memory, held);
        }
    }
    if (auto failed = decode_png_now(source, decoded))
        return *failed;
    if (auto failed = encode_replacing(std::move(decoded), encoder, task.target, threads))
        return *failed;
    return remove_converted_source(task);
}

// The pixels as vips loads the PNG that PngRowWriter makes of them: the same bands,
// interpretation and resolution (pngload gives pHYs's pixels per metre per millimetre). The
// pixels must outlive the image.
VipsImageHandle image_of_pixels(const DecodedPixels& pixels)
{
    VipsImageHandle memory(vips_image_new_from_memory(pixels.samples.data(), pixels.samples.size(),
                                                      pixels.width, pixels.height, pixels.channels,
                                                      VIPS_FORMAT_UCHAR));
    VipsImageHandle image;
    if (!memory ||
        vips_copy(memory.get(), image.out(), "interpretation",
                  pixels.channels < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, "xres",
                  pixels.x_pixels_per_metre / 1000.0, "yres", pixels.y_pixels_per_metre / 1000.0,
                  nullptr) != 0)
        return VipsImageHandle();
    return image;
}

// The conversion of pixels handed over: as of their PNG, without writing and decoding it.
std::optional<std::string> convert_pixels(const ConversionTask& task, Encoder encoder, int threads,
                                          ConversionMemory* memory)
{
    const DecodedPixels& pixels = *task.pixels;
    std::optional<std::string> outcome;
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.channels < 1 || pixels.channels > 4 ||
        pixels.samples.size() !=
            std::size_t(pixels.width) * std::size_t(pixels.height) * std::size_t(pixels.channels)) {
        outcome = "the decoded picture is incomplete";
    } else if (std::uint64_t(pixels.width) * std::uint64_t(pixels.height) > max_image_pixels) {
        outcome = too_many_pixels_text(std::uint64_t(pixels.width), std::uint64_t(pixels.height),
                                       max_image_pixels);
    } else {
        // Held before any vips lock is taken, as the file conversions wait for theirs.
        MemoryShare share;
        if (memory)
            if (VipsImageHandle probe = image_of_pixels(pixels))
                share = MemoryShare(
                    memory, memory->hold(std::min(memory_needed(probe.get(), false, threads),
                                                  memory->total())));
        outcome = run_vips_work(
            [&](bool) -> std::optional<std::string> {
                DecodeResult decoded;
                decoded.recognised = true;
                decoded.image = image_of_pixels(pixels);
                if (!decoded.image)
                    return vips_reason("the image library could not take the decoded pixels");
                if (auto failed = to_srgb(decoded.image))
                    return failed;
                return encode_replacing(std::move(decoded), encoder, task.target, threads);
            },
            threads);
        // A rendition's source is the file as stored; pixels of their own have none on disk.
        if (!outcome && !task.source_from_pixels)
            outcome = remove_converted_source(task);
    }
    return outcome;
}

} // namespace

std::optional<std::string> convert_image(const ConversionTask& given,
                                         ConversionFormat target_format, int threads,
                                         ConversionMemory* memory)
{
    std::string name;
    ConversionTask task = given;
    std::optional<std::string> reason;
    try {
        name = file_name_utf8(task.source);
        if (task.target.empty())
            task.target = default_conversion_target(task.source, target_format);
        // From here on only the file system sees the paths, and it sees them in full.
        for (fs::path* path : {&task.source, &task.target, &task.pixels_from})
            *path = platform::long_path(*path);
        reason = convert_one(task, target_format, threads, memory);
        if (reason && reason->empty())
            *reason = "unknown error";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unexpected error";
    }
    if (!task.pixels_from.empty()) {
        std::error_code ignored;
        fs::remove(task.pixels_from, ignored);
    }
    if (!reason)
        return std::nullopt;
    // The picture stays, unconverted, as the extraction would have written it.
    if (task.source_from_pixels && task.pixels) {
        std::error_code error;
        if (!fs::exists(task.source, error))
            if (auto unwritten = PngRowWriter::write_file(*task.pixels, task.source))
                *reason += "; the unconverted picture could not be written either: " + *unwritten;
    }
    return "画像変換失敗: " + name + " (" + *reason + ")";
}

std::optional<std::string> convert_image(const fs::path& image_path, ConversionFormat target_format)
{
    return convert_image(ConversionTask{image_path, {}, {}}, target_format, 1, nullptr);
}

} // namespace pixelsieve::engine
