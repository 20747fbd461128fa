#!/usr/bin/env bash
# Times the built pixelsieve-cli against the tools users would pick instead, side by side in
# one run on the same files, and prints a Markdown table of medians, ratios and peak memory.
#   bench/run_benchmarks.sh [PIXELSIEVE_CLI] [EXTRACT_RUN]
# PIXELSIEVE_CLI defaults to build/cli/pixelsieve-cli; EXTRACT_RUN (the bench driver that can
# convert one image at a time, for the pool's baseline) to bench/extract_run beside it.
# Environment: REPS (repetitions, default 3), CPUS (taskset list, default 0,1: a 2-core
# machine for every tool alike), WORK (scratch, default /tmp/pixelsieve-bench), CORPUS
# (default ../shared/corpus), SLOW (seconds after which a tool gets no further repetitions,
# default 60). Builds nothing; needs the packages of the "benchmarks" group of
# scripts/install-deps.sh.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$(realpath "${1:-$root/build/cli/pixelsieve-cli}")"
driver="${2:-$(dirname "$cli")/../bench/extract_run}"
[[ -x "$driver" ]] && driver="$(realpath "$driver")" || driver=""
reps="${REPS:-3}"
cpus="${CPUS:-0,1}"
work="${WORK:-/tmp/pixelsieve-bench}"
corpus="$(realpath "${CORPUS:-$root/../shared/corpus}")"
slow="${SLOW:-60}"
bench="$root/bench"

for tool in pdfimages mutool unzip mogrify convert taskset /usr/bin/time /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ -x "$cli" ]] || { echo "no pixelsieve-cli at $cli" >&2; exit 2; }

mkdir -p "$work"
# The synthetic sets are made once and kept: they are deterministic.
# shellcheck source=bench/sets.sh
source "$bench/sets.sh"
if [[ ! -f "$work/office/.done" ]]; then
  rm -rf "$work/office" && /usr/bin/python3 "$bench/make_synthetic_office.py" "$work/office" 6 && touch "$work/office/.done"
fi
make_conversion_set "$bench" "$corpus"
conv="$work/convset"

out="$work/out"
results="$work/results.tsv"
: >"$results"

# measure LABEL SET TOOL OUTDIR CMD...: REPS timed runs of CMD (OUTDIR emptied before each,
# untimed), pinned to $cpus. Appends "label set tool median_s peak_kib out_bytes files runs".
measure() {
  local label="$1" set="$2" tool="$3" dir="$4"
  shift 4
  local times=() peak=0 t m
  for ((r = 0; r < reps; r++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    sync
    if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" taskset -c "$cpus" "$@" >/dev/null 2>"$work/stderr.txt"; then
      : # the corpora hold broken documents on purpose; every tool fails on some
    fi
    # A failing command gets a status line first; the figures are always the last line.
    read -r t m < <(tail -1 "$work/time.txt")
    times+=("$t")
    ((m > peak)) && peak=$m
    if (($(echo "$t > $slow" | bc) && r + 1 < reps)); then break; fi
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}')
  local bytes files
  bytes=$(find "$dir" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
  files=$(find "$dir" -type f | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$set" "$tool" "$median" "$peak" "$bytes" "$files" "${#times[@]}" >>"$results"
  echo "  $label $set $tool: ${median}s (${#times[@]} runs), peak $((peak / 1024)) MiB, $files files" >&2
}

# Per-file loops for the tools that take one document at a time, as a user's script would.
pdfimages_all() { # SRC OUT
  local f
  for f in "$1"/*.pdf "$1"/*.ai; do
    [[ -f "$f" ]] || continue
    local b; b=$(basename "$f"); mkdir -p "$2/$b"; pdfimages -all "$f" "$2/$b/img" 2>/dev/null
  done
}
mutool_extract() { # SRC OUT
  local f
  for f in "$1"/*.pdf "$1"/*.ai; do
    [[ -f "$f" ]] || continue
    local b; b=$(basename "$f"); mkdir -p "$2/$b"; (cd "$2/$b" && mutool extract "$f" >/dev/null 2>&1)
  done
}
unzip_media() { # SRC OUT
  local f
  for f in "$1"/*.docx "$1"/*.xlsx "$1"/*.pptx; do
    [[ -f "$f" ]] || continue
    local b; b=$(basename "$f"); unzip -q -o -j "$f" '*/media/*' -d "$2/$b" >/dev/null 2>&1
  done
}
mogrify_all() { # DIR FORMAT: every file in place, as mogrify does
  find "$1" -type f -print0 | xargs -0 -r mogrify -format "$2" -quality 95 2>/dev/null
}
export -f pdfimages_all mutool_extract unzip_media mogrify_all

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# PDF extraction, no conversion.
for set in corpus synthetic; do
  src="$corpus/pdf"; [[ $set == synthetic ]] && src="$work/pdf"
  measure pdf "$set" pixelsieve "$out/ps" "$cli" -q -t pdf,ai -o "$out/ps" "$src"
  measure pdf "$set" "mutool extract" "$out/mu" bash -c 'mutool_extract "$0" "$1"' "$src" "$out/mu"
  measure pdf "$set" "pdfimages -all" "$out/pi" bash -c 'pdfimages_all "$0" "$1"' "$src" "$out/pi"
done

# Office extraction, no conversion; the floor is cp -r of the extracted media folders.
for set in corpus synthetic; do
  src="$corpus/office"; [[ $set == synthetic ]] && src="$work/office"
  measure office "$set" pixelsieve "$out/ps" "$cli" -q -t office -o "$out/ps" "$src"
  rm -rf "$work/media-$set" && cp -r "$out/ps" "$work/media-$set"
  measure office "$set" "unzip -j media" "$out/uz" bash -c 'unzip_media "$0" "$1"' "$src" "$out/uz"
  measure office "$set" "cp -r media" "$out/cp" cp -r "$work/media-$set" "$out/cp/media"
done

# Conversion of the same images: pixelsieve with and without conversion, one image at a time
# (the driver), and mogrify over a copy of the unconverted output (the copy untimed).
measure convert set "pixelsieve none" "$out/ps" "$cli" -q -o "$out/ps" "$conv"
rm -rf "$work/conv-none" && cp -r "$out/ps" "$work/conv-none"
for fmt in jpeg png; do
  measure convert "$fmt" pixelsieve "$out/ps-$fmt" "$cli" -q -f "$fmt" -o "$out/ps-$fmt" "$conv"
  if [[ -n "$driver" ]]; then
    measure convert "$fmt" "one at a time" "$out/one-$fmt" "$driver" --workers 1 -f "$fmt" -o "$out/one-$fmt" "$conv"
    "$driver" --workers 1 -f "$fmt" -o "$work/check-one" "$conv" >"$work/log-one.txt" 2>/dev/null
    "$driver" -f "$fmt" -o "$work/check-pool" "$conv" >"$work/log-pool.txt" 2>/dev/null
    if diff -rq "$work/check-one" "$work/check-pool" >/dev/null && cmp -s "$work/log-one.txt" "$work/log-pool.txt"; then
      echo "  $fmt: pool and one at a time give identical files and log" >&2
      echo "same-$fmt	identical" >>"$work/checks.tsv"
    else
      echo "  $fmt: POOL AND ONE AT A TIME DIFFER" >&2
      echo "same-$fmt	DIFFERENT" >>"$work/checks.tsv"
    fi
    rm -rf "$work/check-one" "$work/check-pool"
  fi
  # mogrify needs the files in place: time it over a fresh copy per repetition.
  measure convert "$fmt" "mogrify -quality 95" "$out/mg-$fmt" bash -c 'cp -r "$0"/. "$1" && mogrify_all "$1" "$2"' "$work/conv-none" "$out/mg-$fmt" "$fmt"
done
measure convert copy "cp -r (mogrify's copy)" "$out/cp" cp -r "$work/conv-none" "$out/cp/x"

# PNG sizes against libpng's defaults (zlib level 6, adaptive filtering), through
# ImageMagick's libpng writer, RGBA like ours, on 200 of our PNGs below 3 MB spread over the
# set.
png_ours=0 png_ref=0 png_worst=0 png_n=0 png_over=0
while IFS= read -r -d '' f; do
  convert "$f" -define png:compression-level=6 -define png:compression-filter=5 \
    -define png:compression-strategy=0 -define png:exclude-chunks=all PNG32:"$work/ref.png" 2>/dev/null || continue
  a=$(stat -c %s "$f") b=$(stat -c %s "$work/ref.png")
  png_ours=$((png_ours + a)) png_ref=$((png_ref + b)) png_n=$((png_n + 1))
  ((a * 10 > b * 11)) && png_over=$((png_over + 1))
  png_worst=$(echo "r=$a/$b; if (r > $png_worst) r else $png_worst" | bc -l)
done < <(find "$out/ps-png" -name '*.png' -size -3M -print0 | sort -z |
         awk -v RS='\0' -v ORS='\0' -v n="$(find "$out/ps-png" -name '*.png' -size -3M | wc -l)" \
           'n <= 200 || NR % int(n / 200 + 1) == 0')

# The table.
{
  echo "Machine: $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)); every tool pinned to CPUs $cpus with taskset (a 2-core machine)."
  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (the machine is shared; all tools ran interleaved in one run)."
  echo "Repetitions: $reps (a tool slower than ${slow} s gets one), median wall time; peak = largest maximum resident set of any run."
  echo
  echo "| benchmark | set | tool | median s | ratio | peak MiB | output MiB | files |"
  echo "|---|---|---|---:|---:|---:|---:|---:|"
  awk -F'\t' '
    { key = $1 "/" $2; if ($3 == "pixelsieve") base[key] = $4; row[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        split(row[i], f, "\t"); key = f[1] "/" f[2]
        ratio = (f[3] != "pixelsieve" && base[key] > 0 && f[4] > 0) ? sprintf("%.2f", base[key] / f[4]) : ""
        printf "| %s | %s | %s | %.2f | %s | %.0f | %.1f | %d |\n", f[1], f[2], f[3], f[4], ratio, f[5] / 1024, f[6] / 1048576, f[7]
      }
    }' "$results"
  echo
  echo "ratio = pixelsieve's median / the tool's median (below 1: pixelsieve is faster)."
  echo "JPEG: quality 95, no chroma subsampling (4:4:4), baseline, no metadata. PNG: RGBA 8-bit, zlib level 6, adaptive row filters (libpng's defaults)."
  [[ -f "$work/checks.tsv" ]] && sed 's/^/check: /' "$work/checks.tsv" && rm -f "$work/checks.tsv"
  if ((png_n > 0)); then
    printf 'PNG size over %d files: %.3f x libpng defaults in total, worst file %.3f x, %d files above 1.1 x.\n' \
      "$png_n" "$(echo "$png_ours/$png_ref" | bc -l)" "$png_worst" "$png_over"
  fi
}

# PDF documents at scale (many pages, large scans), with a table of their own.
echo
REPS="$reps" CPUS="$cpus" WORK="$work" CORPUS="$corpus" "$bench/pdf_scale.sh" "$cli"
