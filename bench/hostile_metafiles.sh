#!/usr/bin/env bash
# Peak memory and wall time of the hostile metafile documents (bench/make_hostile_metafiles.py)
# converted to PNG, on 2 pinned cores and on all cores:
#   bash bench/hostile_metafiles.sh [BUILD] [NAMES...]
# Peak RSS is /usr/bin/time's: the largest of the CLI and the helpers it waited for. "cli" is the
# CLI's own peak (VmHWM, read until it ends), on all cores.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
work="${TMPDIR:-/tmp}/pixelsieve-hostile-metafiles"
mkdir -p "$work/docs"
[[ -f "$work/docs/.done" ]] || { python3 "$here/make_hostile_metafiles.py" "$work/docs" && touch "$work/docs/.done"; }
names=("$@")
((${#names[@]})) || names=(wmf-savedc-40M wmf-exttextout-1000 wmf-stretchdib-500 svg-viewbox-28002 svg-four-at-limit
  svg-one-at-limit raster-png-15000)
for name in "${names[@]}"; do
  for cores in pinned all; do
    run="$work/run" && rm -rf "$run" && mkdir -p "$run" && cp "$work/docs/$name.docx" "$run/"
    pin=() && [[ $cores == pinned ]] && pin=(taskset -c 0,1)
    /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$build/cli/pixelsieve-cli" -f png "$run/$name.docx" \
      >"$work/out.txt" 2>&1 || true
    rss=$(awk -F': ' '/Maximum resident/ {printf "%.0f MiB", $2 / 1024}' "$work/time.txt")
    wall=$(awk -F': ' '/Elapsed/ {print $2}' "$work/time.txt")
    own=""
    if [[ $cores == all ]]; then
      rm -rf "$run" && mkdir -p "$run" && cp "$work/docs/$name.docx" "$run/"
      "$build/cli/pixelsieve-cli" -f png "$run/$name.docx" >/dev/null 2>&1 &
      pid=$! hwm=0
      while kill -0 "$pid" 2>/dev/null; do
        kb=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
        [[ -n $kb ]] && hwm=$kb
        sleep 0.02
      done
      wait "$pid" || true
      own="cli $((hwm / 1024)) MiB"
    fi
    printf '%-22s %-6s %10s %9s %14s  %s\n' "$name" "$cores" "$rss" "$wall" "$own" \
      "$(grep -- '->' "$work/out.txt" | head -1 | cut -c1-150)"
  done
done
