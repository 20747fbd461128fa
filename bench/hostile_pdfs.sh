#!/usr/bin/env bash
# Peak memory and wall time of the hostile PDF documents (bench/make_hostile_pdfs.py)
# converted to PNG, on 2 pinned cores and on all cores:
#   bash bench/hostile_pdfs.sh [BUILD] [NAMES...]
# Peak RSS is /usr/bin/time's.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
work="${TMPDIR:-/tmp}/pixelsieve-hostile-pdfs"
mkdir -p "$work/docs"
[[ -f "$work/docs/.done" ]] || { python3 "$here/make_hostile_pdfs.py" "$work/docs" && touch "$work/docs/.done"; }
names=("$@")
((${#names[@]})) || names=(huge-pages tall-image chained-tree flat-huge)
for name in "${names[@]}"; do
  for cores in pinned all; do
    run="$work/run" && rm -rf "$run" && mkdir -p "$run" && cp "$work/docs/$name.pdf" "$run/"
    pin=() && [[ $cores == pinned ]] && pin=(taskset -c 0,1)
    /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$build/cli/pixelsieve-cli" -f png "$run/$name.pdf" \
      >"$work/out.txt" 2>&1 || true
    rss=$(awk -F': ' '/Maximum resident/ {printf "%.0f MiB", $2 / 1024}' "$work/time.txt")
    wall=$(awk -F': ' '/Elapsed/ {print $2}' "$work/time.txt")
    printf '%-22s %-6s %10s %9s  %s\n' "$name" "$cores" "$rss" "$wall" \
      "$(grep -- '->' "$work/out.txt" | head -1)"
  done
done
