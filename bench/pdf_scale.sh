#!/usr/bin/env bash
# PDF documents at scale, pixelsieve-cli against mutool extract on the same files, and prints
# a Markdown table of medians, ratios and peak memory (the largest maximum resident set of
# any run, as /usr/bin/time reports it):
#   - many pages: 20,000 pages with one tiny image of its own each, on 2 pinned cores and on
#     every core;
#   - large images: a 9000 x 12000 RGB scan, an A0 page scanned at 300 dpi (9933 x 14043 RGB)
#     and the corpus's 35000 x 35000 bilevel image (hugemono.pdf), on 2 pinned cores.
#   bench/pdf_scale.sh [PIXELSIEVE_CLI]
# Environment: REPS (default 3), CPUS (the 2 pinned cores, default 0,1), WORK (scratch,
# default /tmp/pixelsieve-bench), CORPUS (default ../shared/corpus). Builds nothing.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$(realpath "${1:-$root/build/cli/pixelsieve-cli}")"
reps="${REPS:-3}"
cpus="${CPUS:-0,1}"
all_cpus="0-$(($(nproc) - 1))"
work="${WORK:-/tmp/pixelsieve-bench}"
corpus="$(realpath "${CORPUS:-$root/../shared/corpus}")"

for tool in mutool taskset /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ -x "$cli" ]] || { echo "no pixelsieve-cli at $cli" >&2; exit 2; }
[[ -f "$corpus/pdf/hugemono.pdf" ]] || { echo "no corpus at $corpus (hugemono.pdf)" >&2; exit 2; }

# One folder a document: each tool is given the folder.
scale="$work/scale"
if [[ ! -f "$scale/.done" ]]; then
  rm -rf "$scale" && mkdir -p "$scale"/{pages,scan,a0,mono} &&
    python3 "$root/bench/make_synthetic_pdfs.py" --many-pages "$scale/pages/pages20000.pdf" 20000 &&
    python3 "$root/bench/make_synthetic_pdfs.py" --scan "$scale/scan/scan9000x12000.pdf" 9000 12000 &&
    python3 "$root/bench/make_synthetic_pdfs.py" --scan "$scale/a0/a0-300dpi.pdf" 9933 14043 &&
    ln -s "$corpus/pdf/hugemono.pdf" "$scale/mono/hugemono.pdf" && touch "$scale/.done"
fi

out="$work/scale-out"
results="$work/scale-results.tsv"
: >"$results"

# shellcheck source=bench/measure.sh
source "$root/bench/measure.sh"

for on in "$cpus" "$all_cpus"; do
  measure "20,000 pages" "CPUs $on" pixelsieve "$on" "$out/ps" "$cli" -q -t pdf -o "$out/ps" "$scale/pages"
  measure "20,000 pages" "CPUs $on" "mutool extract" "$on" "$out/mu" bash -c 'mutool_extract "$0" "$1"' "$scale/pages" "$out/mu"
done
for set in scan a0 mono; do
  measure "large image" "$set" pixelsieve "$cpus" "$out/ps" "$cli" -q -t pdf -o "$out/ps" "$scale/$set"
  measure "large image" "$set" "mutool extract" "$cpus" "$out/mu" bash -c 'mutool_extract "$0" "$1"' "$scale/$set" "$out/mu"
done

echo "Machine: $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
echo "Repetitions: $reps, median wall time; peak = largest maximum resident set of any run. large image sets: scan = 9000 x 12000 RGB, a0 = 9933 x 14043 RGB (A0 at 300 dpi), mono = hugemono.pdf (35000 x 35000, 1 bit), on CPUs $cpus."
echo
echo "| benchmark | set | tool | median s | ratio | peak MiB | files | exit |"
echo "|---|---|---|---:|---:|---:|---:|---:|"
awk -F'\t' '
  { key = $1 "/" $2; if ($3 == "pixelsieve") base[key] = $4; row[NR] = $0 }
  END {
    for (i = 1; i <= NR; i++) {
      split(row[i], f, "\t"); key = f[1] "/" f[2]
      ratio = (f[3] != "pixelsieve" && base[key] > 0 && f[4] > 0) ? sprintf("%.2f", base[key] / f[4]) : ""
      printf "| %s | %s | %s | %.2f | %s | %.0f | %d | %d |\n", f[1], f[2], f[3], f[4], ratio, f[5] / 1024, f[6], f[7]
    }
  }' "$results"
echo
echo "ratio = pixelsieve's median / mutool's median (below 1: pixelsieve is faster)."
