#!/usr/bin/env bash
# Fourteen pictures of 1800 x 1200 (photo-like: blurred noise, a gradient, coloured blocks) in a
# .docx, converted to JPEG by each given pixelsieve-cli, against Pillow converting the same
# extracted files on one core as our converter does (first frame, RGBA, flattened on white,
# quality 95, 4:4:4). Three documents: 14 JPEG (quality 90), 14 PNG (RGB), 7 of each. Runs are
# interleaved (every tool once per round); prints a Markdown table of medians on 2 pinned cores
# and on all, each against Pillow's median on one core (its conversion loop alone, without
# Python's start, which `pixelsieve-cli`'s own start is not spared), and the CPU time each
# run took, which tells the work per core apart from the waits of a shared machine.
#   bench/pictures14.sh CLI...
# Environment: REPS (default 5), WORK (default /tmp/pixelsieve-bench), CPUS_FEW (default 0,1),
# CPUS_ALL (default every CPU), CPU_ONE (default the first of CPUS_FEW).
set -uo pipefail
reps="${REPS:-5}"
work="${WORK:-/tmp/pixelsieve-bench}/pictures14"
few="${CPUS_FEW:-0,1}"
all="${CPUS_ALL:-0-$(($(nproc --all) - 1))}"
one="${CPU_ONE:-${few%%[,-]*}}"
(($# > 0)) || { echo "usage: $0 CLI..." >&2; exit 2; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "missing: Pillow for /usr/bin/python3" >&2; exit 2; }
mkdir -p "$work"

[[ -f "$work/.done" ]] || /usr/bin/python3 - "$work" <<'EOF' || exit 2
import io, random, sys, zipfile
from PIL import Image, ImageDraw, ImageFilter
def picture(rng, w, h):
    img = Image.effect_noise((w, h), rng.randrange(30, 90)).filter(ImageFilter.GaussianBlur(2))
    img = Image.merge("RGB", (img, img.rotate(90), Image.linear_gradient("L").resize((w, h))))
    draw = ImageDraw.Draw(img)
    for _ in range(12):
        x, y = rng.randrange(w), rng.randrange(h)
        draw.rectangle((x, y, x + rng.randrange(40, 400), y + rng.randrange(40, 400)),
                       fill=tuple(rng.randrange(256) for _ in range(3)))
    return img
for kinds in ("jpeg", "png", "mixed"):
    rng = random.Random(14)
    with zipfile.ZipFile(f"{sys.argv[1]}/pictures14-{kinds}.docx", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
        z.writestr("word/document.xml", "<document/>")
        for i in range(14):
            kind = kinds if kinds != "mixed" else ("jpeg", "png")[i % 2]
            out = io.BytesIO()
            picture(rng, 1800, 1200).save(out, "PNG" if kind == "png" else "JPEG", quality=90)
            z.writestr(f"word/media/image{i + 1}.{kind}", out.getvalue())
EOF
touch "$work/.done"

cat >"$work/pillow14.py" <<'EOF'
import os, sys, time
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
start = time.perf_counter()
for name in sorted(os.listdir(src)):
    with Image.open(os.path.join(src, name)) as im:
        im.load()
        rgba = im.convert("RGBA")
    canvas = Image.new("RGB", rgba.size, (255, 255, 255))
    canvas.paste(rgba, (0, 0), rgba)
    canvas.save(os.path.join(dst, os.path.splitext(name)[0] + ".jpeg"), "JPEG", quality=95,
                subsampling=0)
print(f"{time.perf_counter() - start:.3f}")
EOF

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
declare -A times cpu
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for set in jpeg png mixed; do
  doc="$work/pictures14-$set.docx"
  rm -rf "$work/media" && "$1" -q -o "$work/media" "$doc" >/dev/null
  for ((r = 0; r < reps; r++)); do
    rm -rf "$work/p" && mkdir -p "$work/p"
    times[$set/pillow]+="$(taskset -c "$one" /usr/bin/python3 "$work/pillow14.py" \
      "$work/media/pictures14-${set}media" "$work/p") "
    for cli in "$@"; do
      for cpus in "$few" "$all"; do
        rm -rf "$work/out" && mkdir -p "$work/out"
        /usr/bin/time -f "%e %U %S" -o "$work/time.txt" taskset -c "$cpus" "$cli" -q -f jpeg \
          -o "$work/out" "$doc" >/dev/null 2>&1
        read -r wall user system < <(tail -1 "$work/time.txt")
        times[$set/$cli/$cpus]+="$wall "
        cpu[$set/$cli/$cpus]+="$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}') "
      done
    done
  done
done

echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg). Median of $reps interleaved runs."
echo
echo "| pictures | tool | CPUs | median s | against Pillow on CPU $one | median CPU s (user + system) |"
echo "|---|---|---|---:|---:|---:|"
for set in jpeg png mixed; do
  base=$(tr ' ' '\n' <<<"${times[$set/pillow]}" | grep . | median)
  echo "| 14 $set | Pillow | $one | $base | 1.00 | |"
  for cli in "$@"; do
    for cpus in "$few" "$all"; do
      m=$(tr ' ' '\n' <<<"${times[$set/$cli/$cpus]}" | grep . | median)
      c=$(tr ' ' '\n' <<<"${cpu[$set/$cli/$cpus]}" | grep . | median)
      echo "| 14 $set | $cli | $cpus | $m | $(awk -v m="$m" -v b="$base" 'BEGIN {printf "%.2f", m / b}') | $c |"
    done
  done
done
