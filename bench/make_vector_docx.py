#!/usr/bin/python3
"""Writes a .docx of about 1 KB holding COUNT SVG pictures whose size is at the pixel limit of
the conversion (13416 x 13416 CSS pixels, 180 million pixels each): what a run's memory budget
for conversions is measured with (bench/conversion_memory.sh).
    make_vector_docx.py OUT_FILE [COUNT]   (default 4)"""
import sys
import zipfile

SIDE = 13416  # 13416 * 13416 = 179,989,056 pixels, just under 180,000,000
SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 10 10">'
       '<rect x="1" y="1" width="8" height="8" fill="#%s"/></svg>')
TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
         'package/2006/content-types"><Default Extension="svg" ContentType="image/svg+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/></Types>')
DOCUMENT = ('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.'
            'openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>')


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    colours = ["3366cc", "cc3333", "33aa55", "aa8800", "7733aa", "009999"]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", TYPES)
        z.writestr("word/document.xml", DOCUMENT)
        for i in range(count):
            z.writestr("word/media/image%d.svg" % (i + 1),
                       SVG % (SIDE, SIDE, colours[i % len(colours)]))


main()
