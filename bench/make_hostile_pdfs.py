#!/usr/bin/env python3
"""Small PDF files that cost the extraction much: the hostile PDF cases of docs/hostile-input.md.

    make_hostile_pdfs.py FOLDER

huge-pages.pdf     10 pages, each an image of 20000 x 20000 RGB samples declared over a 10-byte
                   stream
tall-image.pdf     a 4-byte stream declaring 65535 x 7600 RGB samples
chained-tree.pdf   a page tree of 100,000 nodes, each the only kid of the one before, in
                   object streams, with one page at its bottom
flat-huge.pdf      no hostile file: one flat grey image of 16000 x 12000, 192 MB of samples
                   deflated to 190 kB, above the conversion's pixel limit
"""
import sys
import zlib
from pathlib import Path


def classic(bodies, root=1):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(bodies) + 1, root, xref)
    return bytes(out)


def stream(entries, data):
    return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (entries, len(data), data)


def image_pages(images):
    """Catalog, page tree, then a page and its image for each (entries, data)."""
    bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for entries, data in images:
        page = len(bodies) + 1
        kids.append(b"%d 0 R" % page)
        bodies.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                      b"/Resources << /XObject << /I %d 0 R >> >> >>" % (page + 1))
        bodies.append(stream(b"/Type /XObject /Subtype /Image " + entries, data))
    bodies[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), len(kids))
    return classic(bodies)


def chained_tree(nodes=100000, per_stream=1000):
    bodies = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    for k in range(nodes):
        number = 2 + k
        parent = b" /Parent %d 0 R" % (number - 1) if k else b""
        bodies[number] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1%s >>" % (number + 1, parent)
    page = nodes + 2
    bodies[page] = b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 10 10] >>" % (page - 1)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    entries = {0: (0, 0, 65535)}
    numbers = sorted(bodies)
    next_number = page + 1
    for i in range(0, len(numbers), per_stream):
        group = numbers[i:i + per_stream]
        head = data = b""
        for number in group:
            head += b"%d %d " % (number, len(data))
            data += bodies[number] + b"\n"
        packed = zlib.compress(head + data, 9)
        holder = next_number
        next_number += 1
        for index, number in enumerate(group):
            entries[number] = (2, holder, index)
        entries[holder] = (1, len(out), 0)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\n"
                b"stream\n" % (holder, len(group), len(head), len(packed)) + packed +
                b"\nendstream\nendobj\n")
    xref = next_number
    entries[xref] = (1, len(out), 0)
    rows = b"".join(bytes([t]) + a.to_bytes(4, "big") + b.to_bytes(2, "big")
                    for t, a, b in (entries.get(i, (0, 0, 0)) for i in range(xref + 1)))
    packed = zlib.compress(rows, 9)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode "
            b"/Length %d >>\nstream\n" % (xref, xref + 1, len(packed)) + packed +
            b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % entries[xref][1])
    return bytes(out)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    rgb = b"/ColorSpace /DeviceRGB /BitsPerComponent 8"
    (folder / "huge-pages.pdf").write_bytes(
        image_pages([(b"/Width 20000 /Height 20000 " + rgb, b"\x80" * 10)] * 10))
    (folder / "tall-image.pdf").write_bytes(
        image_pages([(b"/Width 65535 /Height 7600 " + rgb, b"\xff\x00\x00\xff")]))
    (folder / "chained-tree.pdf").write_bytes(chained_tree())
    (folder / "flat-huge.pdf").write_bytes(image_pages([(
        b"/Width 16000 /Height 12000 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Filter /FlateDecode", zlib.compress(b"\x40" * (16000 * 12000), 9))]))


if __name__ == "__main__":
    main()
