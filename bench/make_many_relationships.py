#!/usr/bin/env python3
"""Writes a .pptx of many slides, each with its own relationships part naming one picture in
ppt/media, and a twin whose pictures lie in /media/ outside the media folder.
    python3 bench/make_many_relationships.py OUT_FOLDER [SLIDES]"""
import struct
import sys
import zlib
import zipfile
from pathlib import Path

IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"


def png(seed):
    raw = b"".join(b"\x00" + bytes([(seed * 7 + x) % 256, seed % 256, x, ]) * 1 for x in range(8))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", 8, 1, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def rels(targets):
    body = "".join(f'<Relationship Id="rId{i}" Type="{IMAGE}" Target="{t}"/>' for i, t in enumerate(targets, 1))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + body + "</Relationships>")


def write(path, slides, outside):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("ppt/presentation.xml", "<p:presentation/>")
        for n in range(1, slides + 1):
            z.writestr(f"ppt/slides/slide{n}.xml", "<p:sld/>" + "<p:sp/>" * 50)
            target = f"/media/image{n}.png" if outside else f"../media/image{n}.png"
            z.writestr(f"ppt/slides/_rels/slide{n}.xml.rels", rels([target] * 3))
            z.writestr(("media" if outside else "ppt/media") + f"/image{n}.png", png(n))


out = Path(sys.argv[1])
slides = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
out.mkdir(parents=True, exist_ok=True)
write(out / "many-slides.pptx", slides, False)
write(out / "many-slides-outside.pptx", slides, True)
