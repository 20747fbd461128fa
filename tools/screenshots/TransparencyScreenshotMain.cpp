// Saves docs/pdf-transparency.png: a transparent logo, stored in a PDF as slide programs store
// one (a JPEG of its colours, black where it is clear, and a Flate soft mask), extracted with
// "PDFの画像の透明部分を保つ" off and on, both shown on a checkerboard.
// Usage: pixelsieve-transparency-screenshot OUTPUT_FOLDER (scripts/screenshots.sh runs it).

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/LogSink.h"
#include "engine/pdf/PdfExtraction.h"
#include "platform/Fonts.h"
#include "platform/ProcessSetUp.h"
#include "platform/Utf8Path.h"
#include "tools/screenshots/ScreenshotSession.h"

using namespace pixelsieve;

namespace {

// Side of the logo in pixels, of the PDF page in its own units and of each panel in the final
// picture, so the logo keeps its scale throughout.
constexpr int kSide = 240;

class Discard : public engine::LogSink {
  public:
    void log(std::string) override {}
};

// Paints a disc whose alpha falls from 255 at the centre to 230 at 70% of the radius and 0 at the
// rim, then cuts a hole 96 pixels wide (0.4 * 240) from its middle. The result has clear,
// half-clear and nearly opaque areas to compare.
QImage logo()
{
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(kSide / 2.0, kSide / 2.0, kSide / 2.0);
    glow.setColorAt(0.0, QColor(255, 190, 40, 255));
    glow.setColorAt(0.7, QColor(240, 90, 30, 230));
    glow.setColorAt(1.0, QColor(240, 90, 30, 0));
    painter.setBrush(glow);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0, 0, kSide, kSide));
    QPainterPath hole;
    hole.addEllipse(QRectF(kSide * 0.3, kSide * 0.3, kSide * 0.4, kSide * 0.4));
    // Clear mode zeroes the covered pixels. With the default source-over mode, filling with a
    // transparent colour would leave the disc unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(hole, Qt::transparent);
    return image;
}

std::string deflated(const std::string& bytes)
{
    // compressBound gives the worst-case size. compress then replaces `size` with the bytes really
    // written, and the resize below drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
    out.resize(size);
    return out;
}

// A one-page PDF that draws the logo: its colours as a JPEG, its alpha as the soft mask.
std::string logo_pdf(const QImage& rgba)
{
    QImage colours(kSide, kSide, QImage::Format_RGB888);
    std::string alpha;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const QColor c = QColor::fromRgba(rgba.pixel(x, y));
            // Where the logo is clear its colour is black, as the file stores it.
            colours.setPixelColor(x, y,
                                  c.alpha() ? QColor(c.red(), c.green(), c.blue()) : Qt::black);
            // One byte per pixel, row by row without padding: 240 * 240 = 57600 bytes, the layout
            // the 8-bit DeviceGray mask declares before compression.
            alpha += static_cast<char>(c.alpha());
        }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    colours.save(&buffer, "JPG", 92);
    const std::string side = std::to_string(kSide);
    const std::string mask = deflated(alpha);
    // An object's number is its index here plus one, and the references are written out by hand:
    // the page names image 4 and contents 6, the image names mask 5. Inserting or reordering an
    // entry means renumbering them.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
            "] /Resources << /XObject << /X1 4 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /SMask 5 0 R /Length " +
            std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg.toStdString() + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
            std::to_string(mask.size()) + " >>\nstream\n" + mask + "\nendstream",
    };
    // PDF draws an image into a unit square, so the matrix scales it by 240 both ways to fill the
    // page.
    const std::string drawing = "q " + side + " 0 0 " + side + " 0 0 cm /X1 Do Q";
    objects.push_back("<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing +
                      "\nendstream");
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of its "N 0 obj" line.
        // The first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list: six objects give "0 7".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        // A cross-reference entry must be exactly 20 bytes, including the blank before the
        // newline: 10 digits, a blank, 5 digits, a blank, "n", a blank and the newline. Readers
        // find entries by that fixed width.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The one picture extracted from `pdf` into `folder`; a null image on failure.
QImage extracted(const std::filesystem::path& pdf, const std::filesystem::path& folder, bool keep)
{
    Discard log;
    const engine::ExtractionResult result = engine::extract_from_pdf_with_options(
        pdf, engine::OutputTarget{folder, {}}, "None", log, 1, engine::PdfOptions{keep});
    if (!result.is_output_folder()) {
        std::cerr << result.to_string() << "\n";
        return {};
    }
    // Returns the first entry found, which is enough because the PDF holds one picture. Each call
    // needs its own folder, or an earlier result could be picked up. An empty folder falls through
    // to the null image.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        return QImage(QString::fromStdString(platform::to_utf8(entry.path())));
    return {};
}

void checkerboard(QPainter& painter, const QRect& area)
{
    constexpr int square = 16;
    for (int y = area.top(); y < area.bottom(); y += square)
        for (int x = area.left(); x < area.right(); x += square)
            painter.fillRect(QRect(x, y, square, square).intersected(area),
                             ((x - area.left()) / square + (y - area.top()) / square) % 2
                                 ? QColor(204, 204, 204)
                                 : QColor(255, 255, 255));
}

} // namespace

int main(int argc, char** argv)
{
    platform::set_up_process();
    if (argc != 2) {
        std::cerr << "usage: pixelsieve-transparency-screenshot OUTPUT_FOLDER\n";
        return 2;
    }
    // Needed although no window opens: drawing text with QPainter requires the application object,
    // and the session also creates the output folder.
    screenshots::ScreenshotSession session(argc, argv);
    QTemporaryDir work;
    const std::filesystem::path folder = platform::from_utf8(work.path().toStdString());
    const std::filesystem::path pdf = folder / "logo.pdf";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the extraction opens it.
    std::ofstream(pdf, std::ios::binary) << logo_pdf(logo());
    const QImage before = extracted(pdf, folder / "off", false);
    const QImage after = extracted(pdf, folder / "on", true);
    // Without an alpha channel in the second image the two panels would show no difference, so
    // nothing is saved then.
    if (before.isNull() || after.isNull() || !after.hasAlphaChannel())
        return 1;

    constexpr int margin = 20;
    constexpr int caption = 40;
    // Two panels with a margin before, between and after them: 3 * 20 + 2 * 240 = 540 wide, and 2
    // * 20 + 40 + 240 = 320 high.
    QImage picture(margin * 3 + kSide * 2, margin * 2 + caption + kSide, QImage::Format_RGB32);
    picture.fill(QColor(245, 245, 245));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(platform::ui_font_family);
    font.setPixelSize(15);
    painter.setFont(font);
    const char* captions[] = {"オフ: img_1_1.jpeg (従来どおり)", "オン: img_1_1.png (RGBA)"};
    const QImage* images[] = {&before, &after};
    for (int i = 0; i < 2; ++i) {
        // The panels start at x = 20 and x = 280, both at y = 60, below the caption strip.
        const QRect area(margin + i * (kSide + margin), margin + caption, kSide, kSide);
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRect(area.left(), margin, kSide, caption - 8),
                         Qt::AlignLeft | Qt::AlignBottom, QString::fromUtf8(captions[i]));
        // Painted before the image, so that the squares show through wherever the image has alpha
        // below 255. An image without alpha hides them.
        checkerboard(painter, area);
        painter.drawImage(area, *images[i]);
    }
    painter.end();
    const QString path = session.out().filePath("pdf-transparency.png");
    const bool saved = picture.save(path);
    std::cout << (saved ? "wrote " : "failed ") << path.toStdString() << std::endl;
    return saved ? 0 : 1;
}
