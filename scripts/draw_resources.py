#!/usr/bin/python3
"""Draws resources/splash.png, resources/app_icon.ico and resources/app_icon.png.

Needs Pillow (python3-pil) and the Noto CJK font (fonts-noto-cjk). Run from anywhere:
    /usr/bin/python3 scripts/draw_resources.py  (the system Python, where python3-pil lives)
"""
import re
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "resources"
# The splash shows the project version of the root CMakeLists.txt.
VERSION = re.search(r"^project\(Pixelsieve VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text(encoding="utf-8"), re.M).group(1)
CJK_REGULAR = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
JP_INDEX = 0  # the JP face comes first in the Noto CJK collections

TOP = (24, 44, 78)
BOTTOM = (18, 112, 128)
ACCENT = (255, 196, 87)


def font(path, size):
    return ImageFont.truetype(path, size, index=JP_INDEX)


def gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGB", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(1, height - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        draw.line([(0, y), (width, y)], fill=colour)
    return image


def draw_sieve(draw, box, scale):
    """A round sieve with a mesh, three picture tiles falling through it."""
    x0, y0, x1, y1 = box
    w = x1 - x0
    line = max(1, round(3 * scale))
    # rim and bowl
    draw.ellipse([x0, y0, x1, y0 + w * 0.34], outline=(235, 242, 250), width=line)
    draw.chord([x0, y0 - w * 0.2, x1, y0 + w * 0.72], 0, 180, outline=(235, 242, 250),
               width=line)
    # mesh inside the bowl
    step = max(3, round(w / 9))
    for gx in range(round(x0 + step), round(x1), step):
        draw.line([(gx, y0 + w * 0.17), (gx, y0 + w * 0.5)], fill=(170, 210, 230), width=1)
    for gy in range(round(y0 + w * 0.22), round(y0 + w * 0.5), step):
        draw.line([(x0 + w * 0.08, gy), (x1 - w * 0.08, gy)], fill=(170, 210, 230), width=1)
    # picture tiles below
    tile = w * 0.2
    for i, (dx, dy) in enumerate([(0.14, 0.62), (0.40, 0.78), (0.66, 0.64)]):
        tx, ty = x0 + w * dx, y0 + w * dy
        colours = [(255, 196, 87), (120, 214, 170), (244, 128, 128)]
        draw.rounded_rectangle([tx, ty, tx + tile, ty + tile * 0.8], radius=max(1, tile * 0.15),
                               fill=(250, 250, 250))
        draw.polygon([(tx + tile * 0.12, ty + tile * 0.68), (tx + tile * 0.42, ty + tile * 0.3),
                      (tx + tile * 0.62, ty + tile * 0.52), (tx + tile * 0.74, ty + tile * 0.42),
                      (tx + tile * 0.9, ty + tile * 0.68)], fill=colours[i])


def draw_splash():
    width, height = 600, 360
    image = gradient((width, height), TOP, BOTTOM)
    glow = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    ImageDraw.Draw(glow).ellipse([-120, 180, 360, 520], fill=(255, 255, 255, 28))
    glow = glow.filter(ImageFilter.GaussianBlur(40))
    image = Image.alpha_composite(image.convert("RGBA"), glow)
    draw = ImageDraw.Draw(image)
    draw_sieve(draw, (48, 92, 208, 252), 1.6)
    draw.text((240, 96), "Pixelsieve", font=font(CJK_BOLD, 54), fill=(255, 255, 255))
    draw.text((244, 170), "v" + VERSION, font=font(CJK_REGULAR, 20), fill=ACCENT)
    draw.text((244, 206), "多形式対応の画像抽出アプリケーション", font=font(CJK_REGULAR, 19),
              fill=(228, 238, 246))
    draw.text((244, 236), "Office ・ PDF ・ Illustrator", font=font(CJK_REGULAR, 16),
              fill=(190, 214, 230))
    draw.line([(0, height - 44), (width, height - 44)], fill=(255, 255, 255, 60), width=1)
    draw.text((24, height - 34), "起動中...", font=font(CJK_REGULAR, 15), fill=(220, 232, 242))
    draw.text((width - 190, height - 34), "© Quillworks", font=font(CJK_REGULAR, 14),
              fill=(180, 200, 216))
    image.convert("RGB").save(OUT / "splash.png", optimize=True)


def draw_icon(size):
    scale = size / 256
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, size - 1, size - 1], radius=size * 0.22,
                                           fill=255)
    image.paste(gradient((size, size), TOP, BOTTOM), (0, 0), mask)
    draw = ImageDraw.Draw(image)
    margin = size * 0.16
    draw_sieve(draw, (margin, size * 0.14, size - margin, size * 0.86), max(scale, 0.35))
    return image


def main():
    OUT.mkdir(exist_ok=True)
    draw_splash()
    big = draw_icon(256)
    big.save(OUT / "app_icon.png", optimize=True)
    sizes = [16, 24, 32, 48, 64, 128, 256]
    # Each size drawn on its own so the small ones keep crisp lines.
    frames = {s: draw_icon(s) for s in sizes}
    frames[256].save(OUT / "app_icon.ico", sizes=[(s, s) for s in sizes],
                     append_images=[frames[s] for s in sizes[:-1]])


if __name__ == "__main__":
    main()
