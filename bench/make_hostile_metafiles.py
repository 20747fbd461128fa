#!/usr/bin/env python3
"""Small .docx files whose metafiles cost the decoder helper much: the hostile cases of
docs/hostile-input.md, made as the tests make them (tests/support/WmfBuilder, ZipBuilder).

    make_hostile_metafiles.py FOLDER
"""
import struct
import sys
import zipfile
import zlib
from pathlib import Path


def record(function, params=b""):
    if len(params) % 2:
        params += b"\0"
    return struct.pack("<IH", 3 + len(params) // 2, function) + params


def wmf(records, box=(0, 0, 1000, 1000), inch=1000):
    body = b"".join(records) + record(0)
    largest = max(struct.unpack_from("<I", r)[0] for r in records) if records else 3
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 0, largest, 0)
    placeable = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, *box, inch, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable[:20]):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + body


def dib_1bit(width, height):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, 0, 0, 0, 2, 0)
    colours = b"\0\0\0\0\xff\xff\xff\0"
    stride = (width + 31) // 32 * 4
    return info + colours + b"\x55" * (stride * height)


def stretch_dib(x, y, w, h, dib, rop=0x008800C6):  # SRCAND: the bitmap is redrawn
    sw = struct.unpack_from("<i", dib, 4)[0]
    sh = abs(struct.unpack_from("<i", dib, 8)[0])
    params = struct.pack("<IH8h", rop, 0, sh, sw, 0, 0, h, w, y, x) + dib
    return record(0x0F43, params)


def ext_text_out(x, y, text, with_dx=True):
    params = struct.pack("<hhhH", y, x, len(text), 0) + text
    if len(text) % 2:
        params += b"\0"
    if with_dx:
        params += struct.pack("<h", 10) * len(text)
    return record(0x0A32, params)


def docx(path, media_name, media):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"/>')
        z.writestr("word/document.xml", "<w:document/>")
        z.writestr("word/media/" + media_name, media)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    savedc = record(0x001E)
    docx(out / "wmf-savedc-40M.docx", "image1.wmf", wmf([savedc] * 40_000_000))
    text = ext_text_out(10, 10, b"A" * 32767)
    docx(out / "wmf-exttextout-1000.docx", "image1.wmf", wmf([text] * 1000))
    blit = stretch_dib(0, 0, 1000, 1000, dib_1bit(2048, 2048))
    docx(out / "wmf-stretchdib-500.docx", "image1.wmf", wmf([blit] * 500))
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 28002 20999"/>')
    docx(out / "svg-viewbox-28002.docx", "image1.svg", svg)
    with zipfile.ZipFile(out / "svg-four-at-limit.docx", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("word/document.xml", "<w:document/>")
        for i in range(4):
            z.writestr(f"word/media/image{i + 1}.svg",
                       '<svg xmlns="http://www.w3.org/2000/svg" width="15000" height="12000">'
                       f'<rect width="15000" height="12000" fill="#{i * 40:02x}8040"/></svg>')
    more(out)


def png_rgba(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    packer = zlib.compressobj(6)
    row = b"\0" + bytes(rgba) * width
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def more(out):
    """One SVG at the pixel limit, and a PNG of its size to compare with."""
    docx(out / "svg-one-at-limit.docx", "image1.svg",
         '<svg xmlns="http://www.w3.org/2000/svg" width="15000" height="12000">'
         '<rect width="15000" height="12000" fill="#008040"/></svg>')
    docx(out / "raster-png-15000.docx", "image1.png", png_rgba(15000, 12000, (0, 0x80, 0x40, 255)))


if __name__ == "__main__":
    main()
