#!/usr/bin/env bash
# Side-by-side pictures of WMF files: ours (wmf_to_emf, then the EMF path) | LibreOffice.
# tools/wmf-compare/compare.sh BUILD_DIR OUT_DIR FILE.wmf...
# Ours is laid on a grey checkerboard, so that what it leaves clear shows; LibreOffice draws
# on its white A4 page, trimmed here to the picture (large pictures it has scaled to fit).
# Needs LibreOffice (soffice) and ImageMagick.
set -euo pipefail
build="$1"
out="$2"
shift 2
tool="$build/tools/wmf-compare/wmf_compare"
# The metafile decoders run in a helper process, when the build has one.
helper="$(find "$build" -name pixelsieve-decoder -type f -perm -u+x -print -quit 2>/dev/null || true)"
if [ -n "$helper" ]; then
  export PIXELSIEVE_DECODER="$helper"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/lo" "$work/in"
for wmf in "$@"; do
  cp "$wmf" "$work/in/"
done
chmod u+w "$work"/in/*
convert -size 16x16 xc:'#a0a0a0' -fill '#c4c4c4' -draw 'rectangle 0,0 7,7 rectangle 8,8 15,15' \
  "$work/tile.png"
HOME="$work/home" soffice --headless --convert-to png --outdir "$work/lo" "$work"/in/*.wmf \
  >/dev/null 2>&1 || true
for wmf in "$work"/in/*.wmf; do
  name="$(basename "$wmf" .wmf)"
  ours="$work/$name.ours.png"
  lo="$work/$name.lo.png"
  if "$tool" "$wmf" "$ours" >/dev/null 2>"$work/$name.err"; then
    size="$(identify -format '%wx%h' "$ours")"
    convert -size "$size" tile:"$work/tile.png" "$ours" -composite "$ours"
    label_ours="ours $size"
  else
    convert -size 200x40 xc:white -pointsize 11 -annotate +4+20 "$(head -c 80 "$work/$name.err")" "$ours"
    label_ours="ours: refused"
  fi
  if [ -f "$work/lo/$name.png" ] && convert "$work/lo/$name.png" -trim +repage "$lo" 2>/dev/null &&
    [ "$(identify -format '%w' "$lo")" -gt 1 ]; then
    label_lo="LibreOffice $(identify -format '%wx%h' "$lo")"
  else
    convert -size 200x40 xc:white "$lo"
    label_lo="LibreOffice: blank"
  fi
  montage -label "$label_ours" "$ours" -label "$label_lo" "$lo" -tile 2x1 -geometry +8+8 \
    -background '#9a9a9a' -pointsize 13 "$out/$name.png"
  echo "$out/$name.png"
done
