#!/usr/bin/env bash
# The conversion set of run_benchmarks.sh (both corpora and the first 12 synthetic PDFs)
# converted by pixelsieve-cli to JPEG and to PNG, against the baseline "extraction + Pillow":
# the same run without conversion followed by one /usr/bin/python3 process that converts every
# extracted file with Pillow as our converter does, the two timed together. On 2 pinned cores
# and on all; prints a Markdown table of medians, ratios and peak memory.
#   bench/conversion_set.sh [PIXELSIEVE_CLI]
# Environment: REPS (default 3), WORK (default /tmp/pixelsieve-bench), CORPUS (default
# ../shared/corpus), CPUS_FEW (default 6,7), CPUS_ALL (default every CPU).
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$(realpath "${1:-$root/build/cli/pixelsieve-cli}")"
reps="${REPS:-3}"
work="${WORK:-/tmp/pixelsieve-bench}"
corpus="$(realpath "${CORPUS:-$root/../shared/corpus}")"
few="${CPUS_FEW:-6,7}"
all="${CPUS_ALL:-0-$(($(nproc --all) - 1))}"
[[ -x "$cli" ]] || { echo "no pixelsieve-cli at $cli" >&2; exit 2; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "missing: Pillow for /usr/bin/python3" >&2; exit 2; }

mkdir -p "$work"
# The set exactly as run_benchmarks.sh makes it.
# shellcheck source=bench/sets.sh
source "$root/bench/sets.sh"
make_conversion_set "$root/bench" "$corpus"
conv="$work/convset"

# The baseline's converter: every file under the folder, as convert_image does it (first frame,
# RGBA; JPEG flattened on white at quality 95, 4:4:4, baseline; PNG RGBA 8-bit at Pillow's
# default compress_level 6), the source deleted when the extension changes. Files Pillow
# cannot decode (EMF, WMF among them) stay as they are.
pillow="$work/pillow_convert.py"
cat >"$pillow" <<'EOF'
import os, sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
top, fmt = sys.argv[1], sys.argv[2]
ext = ".jpeg" if fmt == "jpeg" else ".png"
for folder, _, names in os.walk(top):
    for name in sorted(names):
        source = os.path.join(folder, name)
        stem, old = os.path.splitext(source)
        target = stem + ext
        try:
            with Image.open(source) as im:
                im.load()
                rgba = im.convert("RGBA")
            if fmt == "jpeg":
                canvas = Image.new("RGB", rgba.size, (255, 255, 255))
                canvas.paste(rgba, (0, 0), rgba)
                canvas.save(target, "JPEG", quality=95, subsampling=0)
            else:
                rgba.save(target, "PNG", compress_level=6)
            if old.lower() != ext:
                os.remove(source)
        except Exception as failure:
            print(f"{source}: {failure}", file=sys.stderr)
EOF
extract_and_pillow() { # CLI SET OUT FORMAT
  "$1" -q -o "$3" "$2"
  /usr/bin/python3 "$work/pillow_convert.py" "$3" "$4"
}
export -f extract_and_pillow
export work

results="$work/conversion_set.tsv"
: >"$results"
# shellcheck source=bench/measure.sh
source "$root/bench/measure.sh"

out="$work/out-convset"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for cpus in "$few" "$all"; do
  measure extract "$cpus" "pixelsieve, no conversion" "$cpus" "$out" "$cli" -q -o "$out" "$conv"
  for fmt in jpeg png; do
    measure "$fmt" "$cpus" pixelsieve "$cpus" "$out" "$cli" -q -f "$fmt" -o "$out" "$conv"
    measure "$fmt" "$cpus" "extraction + Pillow" "$cpus" "$out" \
      bash -c 'extract_and_pillow "$@"' _ "$cli" "$conv" "$out" "$fmt"
  done
done

{
  echo "Machine: $(nproc --all) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)); CPUs $few (pinned with taskset) and $all."
  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg). Median of $reps runs; peak = largest maximum resident set of any run."
  echo
  echo "| format | CPUs | tool | median s | ratio | peak MiB | files |"
  echo "|---|---|---|---:|---:|---:|---:|"
  awk -F'\t' '
    { if ($3 == "extraction + Pillow") base[$1 "/" $2] = $4; row[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        split(row[i], f, "\t"); key = f[1] "/" f[2]
        ratio = (f[3] == "pixelsieve" && base[key] > 0) ? sprintf("%.2f", f[4] / base[key]) : ""
        printf "| %s | %s | %s | %.2f | %s | %.0f | %d |\n", f[1], f[2], f[3], f[4], ratio, f[5] / 1024, f[6]
      }
    }' "$results"
  echo
  echo "ratio = pixelsieve's median / the median of extraction + Pillow on the same CPUs."
}
