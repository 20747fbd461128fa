#!/usr/bin/env bash
# Wall time of a .pptx of 5,000 slides, each with its relationships part
# (bench/make_many_relationships.py), its pictures in ppt/media or in /media/, on 2 pinned
# cores and on all cores, for each build given:
#   bash bench/package_relationships.sh BUILD...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${TMPDIR:-/tmp}/pixelsieve-relationships"
mkdir -p "$work/docs"
[[ -f "$work/docs/.done" ]] || { python3 "$here/make_many_relationships.py" "$work/docs" && touch "$work/docs/.done"; }
for build in "$@"; do
  for name in many-slides many-slides-outside; do
    for cores in pinned all; do
      best=""
      for _ in 1 2 3; do
        run="$work/run" && rm -rf "$run" && mkdir -p "$run" && cp "$work/docs/$name.pptx" "$run/"
        pin=() && [[ $cores == pinned ]] && pin=(taskset -c 0,1)
        /usr/bin/time -f %e -o "$work/time.txt" "${pin[@]}" "$build/cli/pixelsieve-cli" \
          "$run/$name.pptx" >"$work/out.txt" 2>&1 || true
        wall=$(tail -1 "$work/time.txt")
        if [[ -z $best ]] || (($(echo "$wall < $best" | bc))); then best=$wall; fi
      done
      files=$(find "$run" -path '*media/*' -type f | wc -l)
      printf '%-40s %-21s %-6s %6s s  %5s files\n' "$build" "$name" "$cores" "$best" "$files"
    done
  done
done
