#!/usr/bin/env bash
# Peak memory of conversions: pixelsieve-cli -f png over the vector set (one .docx of four
# SVGs at the pixel limit, five of them with --jobs 5) and a PDF of repeated 12 MP JPEG photos
# (baseline and progressive), pinned to one core, two cores and all cores. Prints, per case,
# the peak resident set of pixelsieve-cli itself (its VmHWM, read until it ends) and that of
# the largest process of the run (GNU time's maximum: the CLI or one decoder helper).
#   bench/conversion_memory.sh CLI [CLI...]      (one block per CLI, e.g. a build before and after)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${WORK:-/tmp/pixelsieve-conversion-memory}"
mkdir -p "$work"
cd "$work"
[ -f vectors1.docx ] || for i in 1 2 3 4 5; do /usr/bin/python3 "$here/make_vector_docx.py" "vectors$i.docx" 4; done
[ -f repeated.pdf ] || /usr/bin/python3 "$here/make_synthetic_pdfs.py" --repeated repeated.pdf 6
if [ ! -f progressive.pdf ]; then
  sed 's/img.save(out, "JPEG", quality=90)/img.save(out, "JPEG", quality=90, progressive=True)/' \
    "$here/make_synthetic_pdfs.py" >"$work/make_progressive.py"
  /usr/bin/python3 "$work/make_progressive.py" --repeated progressive.pdf 6
fi

# peak CORES CLI ARGS...: "own MiB / largest MiB / seconds"
peak() {
  local cores=$1 cli=$2
  shift 2
  rm -rf out && mkdir out
  /usr/bin/time -f '%M %e' -o time.txt taskset -c "$cores" "$cli" -q -f png -o out "$@" >/dev/null &
  local timer=$! pid="" hwm=0 now
  while kill -0 "$timer" 2>/dev/null; do
    [ -n "$pid" ] || pid=$(pgrep -P "$(pgrep -P "$timer" | head -1)" -x pixelsieve-cli 2>/dev/null || pgrep -P "$timer" -x pixelsieve-cli || true)
    if [ -n "$pid" ]; then
      now=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ "${now:-0}" -gt "$hwm" ] && hwm=$now
    fi
    sleep 0.02
  done
  wait "$timer" || true
  read -r largest seconds <time.txt
  printf '%6d / %6d MiB  %6.2f s' $((hwm / 1024)) $((largest / 1024)) "$seconds"
}

all="0-$(($(nproc) - 1))"
for cli in "$@"; do
  echo "== $cli"
  for cores in 0 0,1 "$all"; do
    printf '%-6s vectors.docx: %s | 5 docx --jobs 5: %s | repeated.pdf: %s | progressive.pdf: %s\n' "$cores" \
      "$(peak "$cores" "$cli" vectors1.docx)" \
      "$(peak "$cores" "$cli" --jobs 5 vectors1.docx vectors2.docx vectors3.docx vectors4.docx vectors5.docx)" \
      "$(peak "$cores" "$cli" repeated.pdf)" "$(peak "$cores" "$cli" progressive.pdf)"
  done
done
