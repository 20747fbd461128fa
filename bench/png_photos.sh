#!/usr/bin/env bash
# PNG against JPEG on big photos: one PDF of 55 JPEG photos of 4032 x 3024
# (make_synthetic_pdfs.py --photos), converted by each given pixelsieve-cli to PNG and to JPEG,
# on 2 pinned cores and on all. Prints a Markdown table of medians and peak memory, and for
# each cli the PNG sizes file by file against Pillow's RGBA PNG at zlib level 6 of the same
# pixels.
#   bench/png_photos.sh CLI...
# Environment: REPS (default 3), WORK (default /tmp/pixelsieve-bench), CPUS_FEW (default 2,3),
# CPUS_ALL (default every CPU).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reps="${REPS:-3}"
work="${WORK:-/tmp/pixelsieve-bench}"
few="${CPUS_FEW:-2,3}"
all="${CPUS_ALL:-0-$(($(nproc --all) - 1))}"
pdf="$work/photos/photos55.pdf"
mkdir -p "$work/photos"
[[ -f "$pdf" ]] || /usr/bin/python3 "$root/bench/make_synthetic_pdfs.py" --photos "$pdf" 55 || exit 2

# sizes OUT LABEL: each PNG under OUT against Pillow's level 6; the references are kept, as the
# pixels are the same for every cli.
sizes() {
  /usr/bin/python3 - "$1" "$work/photos/pillow-level6.json" "$2" <<'EOF'
import io, json, os, sys
from multiprocessing import Pool
from PIL import Image
top, cache_path, label = sys.argv[1:4]
def reference(path):
    with Image.open(path) as im:
        out = io.BytesIO()
        im.convert("RGBA").save(out, "PNG", compress_level=6)
        return os.path.basename(path), len(out.getvalue())
files = sorted(os.path.join(d, n) for d, _, ns in os.walk(top) for n in ns if n.endswith(".png"))
cache = json.load(open(cache_path)) if os.path.exists(cache_path) else {}
todo = [f for f in files if os.path.basename(f) not in cache]
if todo:
    with Pool(min(8, os.cpu_count())) as pool:
        cache.update(pool.imap_unordered(reference, todo))
    json.dump(cache, open(cache_path, "w"))
ratios = sorted((os.path.getsize(f) / cache[os.path.basename(f)], os.path.basename(f)) for f in files)
total = sum(os.path.getsize(f) for f in files) / sum(cache[os.path.basename(f)] for f in files)
print(f"{label}: {len(files)} PNG files, {total:.3f} x Pillow's level 6 in total, worst "
      f"{ratios[-1][0]:.3f} x ({ratios[-1][1]}), {sum(r > 1.1 for r, _ in ratios)} above 1.1 x")
EOF
}

size_lines=()
echo "| cli | CPUs | format | median s | peak MiB | output MB |"
echo "|---|---|---|---:|---:|---:|"
for cli in "$@"; do
  for cpus in "$few" "$all"; do
    for format in png jpeg; do
      times=() peak=0
      for ((r = 0; r < reps; r++)); do
        out="$work/photos/out" && rm -rf "$out" && mkdir -p "$out"
        stats="$(taskset -c "$cpus" /usr/bin/time -f "%e %M" "$cli" -q -f "$format" -o "$out" "$pdf" \
                 2>&1 >/dev/null | tail -1)"
        times+=("${stats% *}")
        ((${stats#* } > peak)) && peak="${stats#* }"
      done
      median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((reps + 1) / 2))p")"
      bytes="$(du -sb "$out" | cut -f1)"
      [[ $format == png && $cpus == "$few" ]] && size_lines+=("$(sizes "$out" "$cli")")
      printf '| %s | %s | %s | %s | %d | %.1f |\n' "$cli" "$cpus" "$format" "$median" \
        $((peak / 1024)) "$(echo "$bytes / 1000000" | bc -l)"
    done
  done
done
echo
printf '%s\n' "${size_lines[@]}"
