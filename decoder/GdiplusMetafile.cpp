/*
 * Plays an EMF or WMF held in memory through GDI+'s flat API into an RGBA pixel buffer. Both entry
 * points start a GDI+ session, turn the bytes into a Windows metafile handle, wrap that in a GDI+
 * image and pass it to draw(). draw() renders straight into the vector that the result carries.
 * Locals are destroyed in reverse order, so the session must be declared first: it then outlives
 * the images and graphics made under it.
 */
#include "decoder/GdiplusMetafile.h"

#include <windows.h>

#include <gdiplus.h>

namespace pixelsieve::decoder {

namespace {

using namespace Gdiplus;

// GDI+ started for the drawing, shut down after it.
class GdiplusSession {
  public:
    GdiplusSession()
    {
        GdiplusStartupInput input;
        // The status is kept because the destructor may shut down only a session that did start;
        // callers check it before any other GDI+ call.
        status_ = GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession()
    {
        if (status_ == Ok)
            GdiplusShutdown(token_);
    }
    // A copy would shut the same token down twice.
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    Status status() const { return status_; }

  private:
    ULONG_PTR token_ = 0;
    Status status_ = GenericError;
};

// Owns one GDI+ image, be it a bitmap or a metafile, and disposes of it on every return path. The
// creating call writes its pointer straight into `image`; null means there is nothing to dispose
// of.
struct ImageHolder {
    GpImage* image = nullptr;
    ImageHolder() = default;
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    ~ImageHolder()
    {
        if (image)
            DllExports::GdipDisposeImage(image);
    }
};

// Owns the drawing context. In draw() it is declared after the bitmap, so it is deleted before the
// bitmap it draws into.
struct GraphicsHolder {
    GpGraphics* graphics = nullptr;
    GraphicsHolder() = default;
    GraphicsHolder(const GraphicsHolder&) = delete;
    GraphicsHolder& operator=(const GraphicsHolder&) = delete;
    ~GraphicsHolder()
    {
        if (graphics)
            DllExports::GdipDeleteGraphics(graphics);
    }
};

// `ok` keeps its default of false, and the size and pixels stay empty.
GdiplusPicture failure(std::string reason)
{
    GdiplusPicture picture;
    picture.reason = std::move(reason);
    return picture;
}

std::string status_words(const char* step, Status status)
{
    return std::string("GDI+ ") + step + " failed (status " + std::to_string(int(status)) + ")";
}

// `metafile` (owned by the caller's holder) drawn into a bitmap over our own pixel buffer.
GdiplusPicture draw(GpImage* metafile, std::uint32_t width, std::uint32_t height)
{
    GdiplusPicture picture;
    picture.width = width;
    picture.height = height;
    // GDI+ does not copy this buffer but draws into it, so the vector must not be resized while
    // the bitmap exists.
    picture.rgba.assign(std::size_t(width) * height * 4, 0);
    ImageHolder bitmap;
    // PixelFormat32bppARGB: straight alpha, B G R A in memory.
    Status status = DllExports::GdipCreateBitmapFromScan0(
        INT(width), INT(height), INT(width * 4), PixelFormat32bppARGB, picture.rgba.data(),
        reinterpret_cast<GpBitmap**>(&bitmap.image));
    if (status != Ok)
        return failure(status_words("could not make the bitmap", status));
    GraphicsHolder graphics;
    status = DllExports::GdipGetImageGraphicsContext(bitmap.image, &graphics.graphics);
    if (status != Ok)
        return failure(status_words("could not draw into the bitmap", status));
    DllExports::GdipGraphicsClear(graphics.graphics, 0x00000000);
    DllExports::GdipSetSmoothingMode(graphics.graphics, SmoothingModeAntiAlias);
    DllExports::GdipSetInterpolationMode(graphics.graphics, InterpolationModeHighQualityBicubic);
    // With UnitPixel the destination rectangle below is measured in bitmap pixels.
    DllExports::GdipSetPageUnit(graphics.graphics, UnitPixel);
    // The whole metafile is stretched over the rectangle. Proportions are not corrected here; they
    // follow from the width and height the caller chose.
    status =
        DllExports::GdipDrawImageRectI(graphics.graphics, metafile, 0, 0, INT(width), INT(height));
    if (status != Ok)
        return failure(status_words("could not play the metafile", status));
    // The flush waits for pending drawing to finish, since the loop below reads the buffer behind
    // GDI+'s back.
    DllExports::GdipFlush(graphics.graphics, FlushIntentionSync);
    // Only blue and red trade places: the bytes 10 20 30 255 become 30 20 10 255. Alpha is already
    // straight and needs no division.
    for (std::size_t at = 0; at + 4 <= picture.rgba.size(); at += 4)
        std::swap(picture.rgba[at], picture.rgba[at + 2]); // BGRA to RGBA
    picture.ok = true;
    // Returning hands over the vector's storage without moving it in memory, so the bitmap,
    // released just after, still points at live pixels.
    return picture;
}

} // namespace

GdiplusPicture draw_emf_with_gdiplus(std::string_view emf, std::uint32_t width,
                                     std::uint32_t height)
{
    GdiplusSession session;
    if (session.status() != Ok)
        return failure(status_words("did not start", session.status()));
    // Windows copies the bytes into a metafile of its own, and the handle is ours to delete until
    // GDI+ takes it over.
    HENHMETAFILE handle =
        SetEnhMetaFileBits(UINT(emf.size()), reinterpret_cast<const BYTE*>(emf.data()));
    if (!handle)
        return failure("Windows could not read the EMF picture: damaged or unsupported records");
    ImageHolder metafile;
    // TRUE: the GDI+ metafile deletes the handle with itself.
    const Status status = DllExports::GdipCreateMetafileFromEmf(
        handle, TRUE, reinterpret_cast<GpMetafile**>(&metafile.image));
    if (status != Ok) {
        // Ownership passes only on success, so a failed open leaves the handle to be deleted here.
        // Deleting it after a success would free it twice.
        DeleteEnhMetaFile(handle);
        return failure(status_words("could not open the EMF picture", status));
    }
    return draw(metafile.image, width, height);
}

GdiplusPicture draw_wmf_with_gdiplus(std::string_view wmf, int left, int top, int right, int bottom,
                                     int units_per_inch, std::uint32_t width, std::uint32_t height)
{
    GdiplusSession session;
    if (session.status() != Ok)
        return failure(status_words("did not start", session.status()));
    // The bytes must start at the METAHEADER; a placeable header in front would not be understood
    // by this call.
    HMETAFILE handle =
        SetMetaFileBitsEx(UINT(wmf.size()), reinterpret_cast<const BYTE*>(wmf.data()));
    if (!handle)
        return failure("Windows could not read the WMF picture: damaged or unsupported records");
    // GDI+ opens a WMF only with a placeable header; this one is made up for the bare records.
    WmfPlaceableFileHeader header{};
    header.Key = 0x9AC6CDD7;
    header.BoundingBox.Left = INT16(left);
    header.BoundingBox.Top = INT16(top);
    header.BoundingBox.Right = INT16(right);
    header.BoundingBox.Bottom = INT16(bottom);
    // Logical units per inch, which gives the box its physical size: at 1440, a box 2880 units
    // wide is two inches.
    header.Inch = INT16(units_per_inch);
    ImageHolder metafile;
    const Status status = DllExports::GdipCreateMetafileFromWmf(
        handle, TRUE, &header, reinterpret_cast<GpMetafile**>(&metafile.image));
    if (status != Ok) {
        // A WMF handle has its own delete function; DeleteEnhMetaFile is for EMF handles only.
        DeleteMetaFile(handle);
        return failure(status_words("could not open the WMF picture", status));
    }
    return draw(metafile.image, width, height);
}

} // namespace pixelsieve::decoder
