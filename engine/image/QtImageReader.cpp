// glib names a member "signals", which Qt defines as a macro: vips comes first.
#include "engine/image/QtImageReader.h"
#include "engine/image/PixelLimit.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace pixelsieve::engine {

namespace {

bool is_qt_only_format(const QByteArray& format)
{
    return format == "bmp" || format == "ico" || format == "cur" || format == "tga";
}

// TGA has no magic number at its start (Qt's probe even takes an RGB TGA for a cursor); only
// the TGA 2.0 footer names it, and Qt reads no other TGA.
bool has_tga2_footer(const std::string& bytes)
{
    constexpr std::string_view footer{"TRUEVISION-XFILE.\0", 18};
    return bytes.size() >= 18 + 8 + footer.size() &&
           std::string_view(bytes).substr(bytes.size() - footer.size()) == footer;
}

// Qt draws an uncompressed BMP whose pixel data ends early as a picture with a blank rest;
// such a file is damaged. Nothing when the data is all there or the BMP is compressed.
std::optional<std::string> bmp_cut_short(const std::string& bytes)
{
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
        return std::nullopt;
    auto u32 = [&](std::size_t at) { return platform::le32(bytes.data() + at); };
    const std::uint32_t header = u32(14);
    const std::uint32_t compression = u32(30);
    if (header < 40 || (compression != 0 && compression != 3)) // BI_RGB, BI_BITFIELDS
        return std::nullopt;
    const std::int64_t width = std::int32_t(u32(18));
    const std::int64_t height = std::int32_t(u32(22));
    const std::int64_t bits = platform::le16(bytes.data() + 28);
    const std::int64_t row = (std::abs(width) * bits + 31) / 32 * 4;
    const std::int64_t needed = std::int64_t(u32(10)) + row * std::abs(height);
    if (needed <= std::int64_t(bytes.size()))
        return std::nullopt;
    return "the BMP picture's pixel data ends early: " + std::to_string(bytes.size()) + " of " +
           std::to_string(needed) + " bytes";
}

} // namespace

DecodeResult decode_with_qt(const std::string& bytes, std::uint64_t max_pixels)
{
    DecodeResult result;
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return result;
    QImageReader reader(&buffer);
    if (has_tga2_footer(bytes))
        reader.setFormat("tga");
    else
        reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (!is_qt_only_format(format))
        return result;
    result.recognised = true;

    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        result.reason = "the " + format.toUpper().toStdString() + " header gives no valid size";
        return result;
    }
    const std::uint64_t pixels = std::uint64_t(size.width()) * std::uint64_t(size.height());
    if (pixels > max_pixels) {
        result.reason = too_many_pixels_text(size.width(), size.height(), max_pixels);
        return result;
    }
    if (format == "bmp")
        if (auto cut = bmp_cut_short(bytes)) {
            result.reason = *cut;
            return result;
        }
    // Qt's own allocation guard (256 MB by default) would refuse pictures below our limit.
    QImageReader::setAllocationLimit(int(max_pixels * 4 / (1024 * 1024)) + 1);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const std::string why = reader.errorString().toStdString();
        result.reason =
            why.empty() ? "the " + format.toUpper().toStdString() + " picture could not be decoded"
                        : why;
        return result;
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull() || image.bytesPerLine() != image.width() * 4) {
        result.reason = "not enough memory to convert the picture to RGBA";
        return result;
    }
    result.image = VipsImageHandle(
        vips_image_new_from_memory_copy(image.constBits(), size_t(image.sizeInBytes()),
                                        image.width(), image.height(), 4, VIPS_FORMAT_UCHAR));
    if (!result.image) {
        result.reason = "not enough memory to hand the picture to libvips";
        return result;
    }
    result.image.get()->Type = VIPS_INTERPRETATION_sRGB;
    return result;
}

} // namespace pixelsieve::engine
