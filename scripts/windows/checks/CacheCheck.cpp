// Runs under Wine in a test prefix and uses every library of the Windows dependency cache on
// real data: Qt (offscreen platform, PNG and JPEG writers, the TGA plugin), libvips reading a
// PNG under a Japanese file name, MuPDF decoding a Flate and a DCT image (zlib and
// libjpeg-turbo inside it), libzip writing and reading a UTF-8 entry. Exit 0 only if all agree.
// glib's headers before Qt's: Qt's "signals" macro breaks a struct member of gio.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <vips/vips.h>
#include <zip.h>
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both counters change only in check(); main prints them and exits with 0 only while failures is
// still 0.
int passes = 0;
int failures = 0;

// Prints and counts one result, and never stops the program. A caller that goes on to use the
// checked object has to test it again and return on its own.
void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
    ++(ok ? passes : failures);
}

// The test picture, used both by main to paint the PNG and by checkVips to compare it. Every
// channel fits a byte within 5x3: x = 4, y = 2 gives (160, 140, 80). At x = 7 red would be 280 and
// blue -10, so a wider picture needs other factors.
QRgb patternAt(int x, int y)
{
    return qRgb(40 * x, 70 * y, 200 - 30 * x);
}

void checkVips(const QString& pngPath)
{
    // libvips takes file names as UTF-8, on Windows too, so the local 8-bit encoding would not do
    // here.
    VipsImage* image = vips_image_new_from_file(pngPath.toUtf8().constData(), nullptr);
    check(image != nullptr,
          std::string("vips opens a PNG under a Japanese name ") + vips_error_buffer());
    if (!image)
        return;
    // Opening may read little more than the header. The copy forces the full decode and gives the
    // in-memory pixels that VIPS_IMAGE_ADDR needs; it is an image of its own, so the opened one
    // can be released at once.
    VipsImage* memory = vips_image_copy_memory(image);
    g_object_unref(image);
    check(memory && memory->Xsize == 5 && memory->Ysize == 3 && memory->Bands == 3 &&
              memory->BandFmt == VIPS_FORMAT_UCHAR,
          "vips reads the PNG as 5x3 8-bit RGB");
    // Starts false when the decode failed, so the loops never touch a null image and the pixel
    // check fails as well.
    bool same = memory != nullptr;
    for (int y = 0; same && y < 3; ++y)
        for (int x = 0; same && x < 5; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(VIPS_IMAGE_ADDR(memory, x, y));
            const QRgb want = patternAt(x, y);
            same = p[0] == qRed(want) && p[1] == qGreen(want) && p[2] == qBlue(want);
        }
    check(same, "vips decodes the pixels Qt wrote");
    if (memory)
        g_object_unref(memory);
}

// A PDF with two image objects: 4 (Flate, gray gradient) and 5 (DCT, flat gray).
std::string makePdf(const std::vector<unsigned char>& flate, const QByteArray& jpeg, int jpegSize)
{
    // The position in this list sets the object number: index 0 is object 1. The references "2 0
    // R" to "5 0 R" in the strings break if the order changes.
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 8 8]/Resources<</XObject<</A 4 0 R/B 5 0 R>>>>>>",
        "<</Type/XObject/Subtype/Image/Width 16/Height 16/ColorSpace/DeviceGray"
        "/BitsPerComponent 8/Filter/FlateDecode/Length " +
            std::to_string(flate.size()) + ">>\nstream\n" +
            std::string(flate.begin(), flate.end()) + "\nendstream",
        "<</Type/XObject/Subtype/Image/Width " + std::to_string(jpegSize) + "/Height " +
            std::to_string(jpegSize) +
            "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/DCTDecode/Length " +
            std::to_string(jpeg.size()) + ">>\nstream\n" + jpeg.toStdString() + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the cross-reference table needs the byte
        // where "N 0 obj" begins. The first offset is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table also counts the free entry 0, so five objects give "0 6" here and /Size 6 in the
    // trailer.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        // A cross-reference entry is exactly 20 bytes, with its space and newline at the end; the
        // 21st holds the terminating zero. Object 1 gives "0000000009 00000 n ".
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Compresses one image with zlib and one with Qt's JPEG writer, wraps both in a PDF held in
// memory, and compares what MuPDF decodes with the known samples.
void checkMupdf()
{
    // Each byte value once, in order, so sample i of the 16x16 image must decode to i.
    unsigned char gradient[256];
    for (int i = 0; i < 256; ++i)
        gradient[i] = static_cast<unsigned char>(i);
    // compressBound gives the worst-case size. compress() then replaces flateSize with the real
    // one, and the vector is cut to it because makePdf writes the vector's size as /Length.
    uLongf flateSize = compressBound(sizeof gradient);
    std::vector<unsigned char> flate(flateSize);
    check(compress(flate.data(), &flateSize, gradient, sizeof gradient) == Z_OK, "zlib compresses");
    flate.resize(flateSize);

    const int jpegSize = 32;
    QImage gray(jpegSize, jpegSize, QImage::Format_Grayscale8);
    gray.fill(qRgb(128, 128, 128));
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    check(gray.save(&jpegBuffer, "JPEG", 95), "Qt writes a JPEG");

    const std::string pdf = makePdf(flate, jpeg, jpegSize);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    check(ctx != nullptr, "MuPDF makes a context");
    if (!ctx)
        return;
    int pages = -1, flateOk = 0, dctOk = 0;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    // fz_try is built on setjmp. Without fz_var, pointers assigned inside the block could have
    // lost their values when an error jumps to fz_always. They start as null because dropping null
    // does nothing.
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
        pages = pdf_count_pages(ctx, doc);
        // The object numbers from makePdf; the images are loaded by number, without rendering the
        // page.
        for (int num : {4, 5}) {
            pdf_obj* obj = pdf_new_indirect(ctx, doc, num, 0);
            fz_image* image = pdf_load_image(ctx, doc, obj);
            fz_pixmap* pix =
                fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            const unsigned char* s = fz_pixmap_samples(ctx, pix);
            const int n = fz_pixmap_width(ctx, pix) * fz_pixmap_height(ctx, pix);
            int ok = fz_pixmap_components(ctx, pix) == 1 && fz_pixmap_alpha(ctx, pix) == 0;
            // Flate is lossless, so its samples must match exactly. JPEG may round, so the flat
            // gray 128 may come back as 126 to 130.
            for (int i = 0; ok && i < n; ++i)
                ok = num == 4 ? s[i] == gradient[i] : std::abs(s[i] - 128) <= 2;
            (num == 4 ? flateOk : dctOk) = ok && n == (num == 4 ? 256 : jpegSize * jpegSize);
            fz_drop_pixmap(ctx, pix);
            fz_drop_image(ctx, image);
            pdf_drop_obj(ctx, obj);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx)
    {
        check(false, std::string("MuPDF: ") + fz_caught_message(ctx));
    }
    // Goes last, since the drops and the caught message above still need the context.
    fz_drop_context(ctx);
    check(pages == 1, "MuPDF counts the one page");
    check(flateOk, "MuPDF decodes the Flate image exactly (zlib)");
    check(dctOk, "MuPDF decodes the DCT image (libjpeg-turbo)");
}

void checkLibzip(const QString& zipPath)
{
    const std::string path = zipPath.toUtf8().toStdString();
    const char* entry = "\xE5\x86\x99\xE7\x9C\x9F/\xE8\xA1\xA8\xE7\xB4\x99.txt"; // 写真/表紙.txt
    const std::string payload(10000, 'x');
    int error = 0;
    zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    check(out != nullptr, "libzip creates a zip under a Japanese name");
    if (!out)
        return;
    // The final 0 tells libzip not to free the data. It is read only during zip_close, so payload
    // must live until then.
    zip_source_t* source = zip_source_buffer(out, payload.data(), payload.size(), 0);
    check(zip_file_add(out, entry, source, ZIP_FL_ENC_UTF_8) >= 0, "libzip adds a UTF-8 entry");
    // zip_close does the real compressing and writing, so a full disk or a bad source shows up
    // here and not when the entry is added.
    check(zip_close(out) == 0, "libzip writes the zip");

    zip_t* in = zip_open(path.c_str(), ZIP_RDONLY, &error);
    check(in != nullptr, "libzip opens it again");
    if (!in)
        return;
    const zip_int64_t index = zip_name_locate(in, entry, ZIP_FL_ENC_UTF_8);
    // One byte more than expected, so that an entry that is too long is noticed: 10001 bytes read
    // can't equal the payload.
    std::string back(payload.size() + 1, '\0');
    zip_int64_t got = -1;
    if (zip_file_t* file = index >= 0 ? zip_fopen_index(in, index, 0) : nullptr) {
        got = zip_fread(file, back.data(), back.size());
        zip_fclose(file);
    }
    // A missing entry or a failed read leaves got at -1, which becomes an empty string and fails
    // the comparison.
    back.resize(got > 0 ? static_cast<size_t>(got) : 0);
    check(back == payload, "libzip reads the entry back by its UTF-8 name");
    zip_close(in);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QGuiApplication is constructed, which picks its platform then. A value
    // that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    check(QGuiApplication::platformName() == "offscreen", "QGuiApplication runs offscreen");
    check(QImageReader::supportedImageFormats().contains("tga"), "Qt has the TGA plugin");

    QTemporaryDir dir;
    check(dir.isValid(), "a temporary folder");
    // Written as UTF-8 bytes, so the name does not depend on the encoding the compiler assumes for
    // the source.
    const QString png =
        dir.filePath(QString::fromUtf8("\xE6\xA4\x9C\xE6\x9F\xBB \xE7\x94\xBB\xE5\x83\x8F.png"));
    // This format has no alpha channel, which gives the three bands checkVips expects.
    QImage image(5, 3, QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, patternAt(x, y));
    check(image.save(png, "PNG") && QFile::exists(png), "Qt writes a PNG under a Japanese name");

    // A failed start skips only the libvips checks; MuPDF and libzip are still tried.
    if (VIPS_INIT(argv[0]) != 0) {
        check(false, std::string("vips starts: ") + vips_error_buffer());
    } else {
        std::printf("libvips %s\n", vips_version_string());
        checkVips(png);
    }
    checkMupdf();
    checkLibzip(dir.filePath(QString::fromUtf8("\xE6\x9B\xB8\xE9\xA1\x9E.zip")));

    std::printf("cache-check: %d passed, %d failed\n", passes, failures);
    vips_shutdown();
    return failures == 0 ? 0 : 1;
}
