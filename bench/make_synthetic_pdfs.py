#!/usr/bin/python3
"""Writes the synthetic PDF set for bench/run_benchmarks.sh:
    make_synthetic_pdfs.py OUT_DIR [COUNT]
COUNT PDFs (default 200). Most have a few pages with a few images; every 20th has hundreds
of images over tens of pages. Images are JPEG (passed through by every tool), Flate RGB
(decoded and written anew as PNG) and greys, and about a third of the placements repeat
an image of an earlier page, as logos and backgrounds do. Deterministic for one COUNT.
"""
import io
import os
import random
import sys

import fitz  # PyMuPDF
from PIL import Image, ImageDraw, ImageFilter


def picture(rng, width, height, mode):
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


def main():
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
