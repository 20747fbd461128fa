#!/usr/bin/python3
"""Writes the synthetic PDF set for bench/run_benchmarks.sh:
    make_synthetic_pdfs.py OUT_DIR [COUNT]
COUNT PDFs (default 200). Most have a few pages with a few images; every 20th has hundreds
of images over tens of pages. Images are JPEG (passed through by every tool), Flate RGB
(decoded and written anew as PNG) and greys, and about a third of the placements repeat
an image of an earlier page, as logos and backgrounds do. Deterministic for one COUNT.

    make_synthetic_pdfs.py --many-pages OUT_FILE PAGES
One PDF of PAGES pages with one tiny image of its own each (a raw 4 x 4 RGB image, written
anew as PNG), the pages in one flat page tree as scanners and converters write them.

    make_synthetic_pdfs.py --scan OUT_FILE WIDTH HEIGHT
One page showing one Flate RGB image of WIDTH x HEIGHT: grey paper with noise and dark
lines of "text", as a scanner writes it (9000 12000; A0 at 300 dpi is 9933 14043).

    make_synthetic_pdfs.py --photos OUT_FILE COUNT [WIDTH HEIGHT]
One PDF of COUNT pages, each showing a JPEG photo of its own (default 4032 x 3024, a phone
camera's 12 MP): smooth light and shapes under sensor noise, which is what makes photos
costly to deflate.

    make_synthetic_pdfs.py --repeated OUT_FILE PAGES
One PDF of PAGES pages, each showing the same two 4032 x 3024 JPEG photos side by side (a
scanned book's double pages as some writers store them: a few MB that convert to 2 x PAGES
pictures of 12 MP each).
"""
import io
import os
import random
import sys
import zlib


def picture(rng, width, height, mode):
    from PIL import Image, ImageDraw, ImageFilter
    """A smooth picture with shapes and a little noise: compresses like a photo or chart."""
    base = Image.linear_gradient("L").resize((width, height))
    r = base.rotate(rng.randrange(360), expand=False).resize((width, height))
    g = Image.effect_noise((width, height), rng.randrange(20, 60)).filter(ImageFilter.GaussianBlur(2))
    b = base.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    img = Image.merge("RGB", (r, g, b))
    draw = ImageDraw.Draw(img)
    for _ in range(rng.randrange(3, 9)):
        x0, y0 = rng.randrange(width), rng.randrange(height)
        x1, y1 = x0 + rng.randrange(10, width // 2 + 11), y0 + rng.randrange(10, height // 2 + 11)
        fill = tuple(rng.randrange(256) for _ in range(3))
        (draw.ellipse if rng.random() < 0.5 else draw.rectangle)((x0, y0, x1, y1), fill=fill)
    return img.convert("L") if mode == "L" else img


def encoded(img, kind):
    out = io.BytesIO()
    if kind == "jpeg":
        img.save(out, "JPEG", quality=85)
    else:
        # PyMuPDF stores a PNG's pixels as a Flate stream: extraction must decode it.
        img.save(out, "PNG")
    return out.getvalue()


def write_pdf(path, objects, root_pages):
    """objects: bodies of objects 1..n (bytes); the catalog is added last."""
    objects = objects + [b"<< /Type /Catalog /Pages %d 0 R >>" % root_pages]
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, len(objects), xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def many_pages(path, pages):
    # Object 1 is the page tree; each page is followed by its image.
    objects = [None]
    kids = []
    for page in range(pages):
        # Red from 0xA0 to 0xBF: a stream that starts like an image file's signature ("P6", "BM")
        # would be handed out as that file.
        pixel = bytes((0xA0 + page % 32, (page // 32) % 256, (page // 8192) * 40 + page % 7))
        kids.append(len(objects) + 1)
        objects.append(b"<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] "
                       b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (len(objects) + 2))
        objects.append(stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                              b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixel * 16))
    objects[0] = (b"<< /Type /Pages /Count %d /Kids [" % pages +
                  b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
    write_pdf(path, objects, 1)


def scan(path, width, height):
    rng = random.Random(width * 31 + height)
    # A few rows of paper and of text, each with its own noise, repeated down the page.
    paper = [bytes(min(255, 228 + rng.randrange(12)) for _ in range(width * 3)) for _ in range(16)]
    ink = []
    for _ in range(16):
        row = bytearray(paper[rng.randrange(16)])
        x = rng.randrange(200, 400)
        while x < width - 400:
            run = rng.randrange(4, 40)
            row[x * 3:(x + run) * 3] = bytes(rng.randrange(20, 70) for _ in range(run * 3))
            x += run + rng.randrange(4, 30)
        ink.append(bytes(row))
    z = zlib.compressobj(6)
    data = bytearray()
    for y in range(height):
        line = (y // 40) % 3 != 2 and y % 40 < 28 and 300 < y < height - 300
        data += z.compress((ink if line else paper)[rng.randrange(16)])
    data += z.flush()
    page = b"<< /Type /Page /Parent 1 0 R /MediaBox [0 0 2384 3370] " \
           b"/Resources << /XObject << /Im0 3 0 R >> >> >>"
    image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                   b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"
                   % (width, height), bytes(data))
    write_pdf(path, [b"<< /Type /Pages /Count 1 /Kids [2 0 R] >>", page, image], 1)


def photo(rng, width, height):
    from PIL import Image, ImageChops, ImageDraw, ImageFilter
    small = (max(1, width // 8), max(1, height // 8))
    img = Image.merge("RGB", [Image.linear_gradient("L").rotate(rng.randrange(360)).resize(small)
                              for _ in range(3)])
    draw = ImageDraw.Draw(img)
    for _ in range(rng.randrange(6, 14)):
        x0, y0 = rng.randrange(small[0]), rng.randrange(small[1])
        x1, y1 = x0 + rng.randrange(4, small[0] // 2 + 5), y0 + rng.randrange(4, small[1] // 2 + 5)
        fill = tuple(rng.randrange(256) for _ in range(3))
        (draw.ellipse if rng.random() < 0.5 else draw.rectangle)((x0, y0, x1, y1), fill=fill)
    img = img.filter(ImageFilter.GaussianBlur(3)).resize((width, height), Image.BICUBIC)
    # Sensor noise, stronger in some pictures, and a fine texture (grass, fabric).
    sigma = rng.randrange(4, 12)
    noise = Image.merge("RGB", [Image.effect_noise((width, height), sigma) for _ in range(3)])
    texture = Image.effect_noise((width, height), 40).filter(ImageFilter.GaussianBlur(1))
    img = ImageChops.add(ImageChops.subtract(img, Image.new("RGB", img.size, (64,) * 3)),
                         ImageChops.blend(noise, Image.merge("RGB", [texture] * 3), 0.5),
                         scale=1.0, offset=-64)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=90)
    return out.getvalue()


def photos(path, count, width, height):
    rng = random.Random(20261221)
    objects = [None]
    kids = []
    for _ in range(count):
        kids.append(len(objects) + 1)
        objects.append(b"<< /Type /Page /Parent 1 0 R /MediaBox [0 0 %d %d] "
                       b"/Resources << /XObject << /Im0 %d 0 R >> >> "
                       b"/Contents %d 0 R >>" % (width // 4, height // 4, len(objects) + 2,
                                                 len(objects) + 3))
        objects.append(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                              b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"
                              % (width, height), photo(rng, width, height)))
        objects.append(stream(b"", b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (width // 4, height // 4)))
    objects[0] = (b"<< /Type /Pages /Count %d /Kids [" % count +
                  b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
    write_pdf(path, objects, 1)


def repeated(path, pages, width=4032, height=3024):
    rng = random.Random(20270102)
    objects = [None]
    images = []
    for _ in range(2):
        images.append(len(objects) + 1)
        objects.append(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                              b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"
                              % (width, height), photo(rng, width, height)))
    kids = []
    w, h = width // 4, height // 4
    for _ in range(pages):
        kids.append(len(objects) + 1)
        objects.append(b"<< /Type /Page /Parent 1 0 R /MediaBox [0 0 %d %d] "
                       b"/Resources << /XObject << /Im0 %d 0 R /Im1 %d 0 R >> >> "
                       b"/Contents %d 0 R >>" % (2 * w, h, images[0], images[1], len(objects) + 2))
        objects.append(stream(b"", b"q %d 0 0 %d 0 0 cm /Im0 Do Q q %d 0 0 %d %d 0 cm /Im1 Do Q"
                              % (w, h, w, h, w)))
    objects[0] = (b"<< /Type /Pages /Count %d /Kids [" % pages +
                  b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
    write_pdf(path, objects, 1)


def main():
    if sys.argv[1] == "--repeated":
        repeated(sys.argv[2], int(sys.argv[3]))
        return
    if sys.argv[1] == "--photos":
        size = (int(sys.argv[4]), int(sys.argv[5])) if len(sys.argv) > 5 else (4032, 3024)
        photos(sys.argv[2], int(sys.argv[3]), *size)
        return
    if sys.argv[1] == "--many-pages":
        many_pages(sys.argv[2], int(sys.argv[3]))
        return
    if sys.argv[1] == "--scan":
        scan(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    import fitz  # PyMuPDF

    out_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20261220)
    pool = []
    for i in range(48):
        width, height = rng.choice([(120, 90), (160, 120), (320, 240), (480, 360), (640, 480)])
        kind = "jpeg" if i % 3 else "png"
        mode = "L" if i % 7 == 0 else "RGB"
        pool.append(encoded(picture(rng, width, height, mode), kind))

    for n in range(count):
        big = n % 20 == 0
        pages = rng.randrange(15, 30) if big else rng.randrange(1, 6)
        per_page = (8, 14) if big else (0, 5)
        doc = fitz.open()
        placed = []  # xrefs already in this document
        for _ in range(pages):
            page = doc.new_page(width=595, height=842)
            page.insert_text((40, 40), f"synthetic page {page.number + 1}")
            for k in range(rng.randrange(*per_page)):
                rect = fitz.Rect(40 + 30 * (k % 5), 60 + 40 * k, 240 + 30 * (k % 5), 200 + 40 * k)
                if placed and rng.random() < 0.35:
                    page.insert_image(rect, xref=rng.choice(placed))
                else:
                    placed.append(page.insert_image(rect, stream=rng.choice(pool)))
        doc.save(os.path.join(out_dir, f"synthetic_{n:03d}.pdf"), garbage=1, deflate=True)
        doc.close()


if __name__ == "__main__":
    main()
