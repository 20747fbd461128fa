#!/usr/bin/env bash
# PNG against JPEG on big photos: one PDF of 55 JPEG photos of 4032 x 3024
# (make_synthetic_pdfs.py --photos), converted by each given pixelsieve-cli to PNG and to JPEG,
# on 2 pinned cores and on all. Prints a Markdown table of medians and peak memory.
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
      printf '| %s | %s | %s | %s | %d | %.1f |\n' "$cli" "$cpus" "$format" "$median" \
        $((peak / 1024)) "$(echo "$bytes / 1000000" | bc -l)"
    done
  done
done
