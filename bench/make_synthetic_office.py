#!/usr/bin/python3
"""Writes the synthetic Office set for bench/run_benchmarks.sh:
    make_synthetic_office.py OUT_DIR [COUNT]
COUNT large packages (default 6), .docx, .xlsx and .pptx in turn, each with a few hundred
media files (real JPEG and PNG pictures, tens of MB in all) deflated as Office writes them,
beside the usual XML parts. Deterministic for one COUNT.
"""
import io
import os
import random
import sys
import zipfile

from PIL import Image, ImageDraw, ImageFilter

APPS = [("docx", "word"), ("xlsx", "xl"), ("pptx", "ppt")]


def picture(rng, width, height):
    img = Image.effect_noise((width, height), rng.randrange(30, 90)).filter(ImageFilter.GaussianBlur(2))
    img = Image.merge("RGB", (img, img.rotate(90, expand=False), Image.linear_gradient("L").resize((width, height))))
    draw = ImageDraw.Draw(img)
    for _ in range(6):
        x0, y0 = rng.randrange(width), rng.randrange(height)
        fill = tuple(rng.randrange(256) for _ in range(3))
        draw.rectangle((x0, y0, x0 + rng.randrange(20, 200), y0 + rng.randrange(20, 200)), fill=fill)
    return img


def main():
    out_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(1220)
    pool = []
    for i in range(40):
        img = picture(rng, rng.choice([480, 640, 800]), rng.choice([360, 480, 600]))
        out = io.BytesIO()
        if i % 4 == 0:
            img.save(out, "PNG")
            pool.append(("png", out.getvalue()))
        else:
            img.save(out, "JPEG", quality=80)
            pool.append(("jpeg", out.getvalue()))

    for n in range(count):
        ext, app = APPS[n % 3]
        path = os.path.join(out_dir, f"large_{n:02d}.{ext}")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>' + " " * 2000)
            z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships/>')
            body = "".join(f"<p>paragraph {i} " + "text " * 40 + "</p>" for i in range(4000))
            z.writestr(f"{app}/document.xml", f"<document>{body}</document>")
            for i in range(rng.randrange(250, 400)):
                kind, data = rng.choice(pool)
                z.writestr(f"{app}/media/image{i + 1}.{kind}", data)


if __name__ == "__main__":
    main()
