#!/usr/bin/env bash
# PDF extraction against `mutool extract`, as issue "Speed, third step" measures it:
#   bench/pdf_speed.sh CLI [CORPUS]
# The corpus's PDF and Illustrator files (the .ai files linked under a .pdf name, which mutool
# needs), with and without hugemono.pdf: pixelsieve-cli in one run over the folder and in one
# process per file, each against mutool extract run once per file; and issue18042.pdf alone.
# On 2 pinned cores (taskset -c 0,1) and on all cores. REPS (default 5) interleaved runs of
# every case, medians; ratio = pixelsieve's median / mutool's.
set -uo pipefail

cli="$(realpath "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$(realpath "${2:-$root/../shared/corpus}")"
reps="${REPS:-5}"
work="${WORK:-/tmp/pixelsieve-pdf-speed}"
all="0-$(($(nproc) - 1))"
for tool in mutool taskset python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

rm -rf "$work" && mkdir -p "$work/set" "$work/light" "$work/one"
for f in "$corpus"/pdf/*.pdf "$corpus"/pdf/*.ai; do
  name="$(basename "$f")"
  [[ "$name" == *.ai ]] && name="$name.pdf"
  ln -s "$f" "$work/set/$name"
  [[ "$name" == hugemono.pdf ]] || ln -s "$f" "$work/light/$name"
done
ln -s "$corpus/pdf/issue18042.pdf" "$work/one/issue18042.pdf"

mutool_each() { # SET OUT
  local f b
  for f in "$1"/*.pdf; do
    b="$(basename "$f")"
    mkdir -p "$2/$b" && (cd "$2/$b" && mutool extract "$f" >/dev/null 2>&1)
  done
}
ours_each() { # CLI SET OUT
  local f
  for f in "$2"/*.pdf; do "$1" -q -o "$3" "$f" >/dev/null 2>&1; done
}
export -f mutool_each ours_each

# time_once CPUS CMD...: the wall time of one run in seconds (to the microsecond: a small
# document takes 10 ms), output folder emptied first.
time_once() {
  local on="$1" start end
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  start=$EPOCHREALTIME
  taskset -c "$on" "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  python3 -c "print(f'{$end - $start:.4f}')"
}

results="$work/times.tsv"
: >"$results"
for ((r = 0; r < reps; r++)); do
  for on in 0,1 "$all"; do
    for set in set light one; do
      echo -e "$on\t$set\tmutool extract, one process per file\t$(time_once "$on" bash -c 'mutool_each "$0" "$1"' "$work/$set" "$work/out")" >>"$results"
      echo -e "$on\t$set\tpixelsieve, one run\t$(time_once "$on" "$cli" -q -o "$work/out" "$work/$set")" >>"$results"
      [[ $set == one ]] && continue
      echo -e "$on\t$set\tpixelsieve, one process per file\t$(time_once "$on" bash -c 'ours_each "$0" "$1" "$2"' "$cli" "$work/$set" "$work/out")" >>"$results"
    done
  done
  echo "pass $((r + 1)) of $reps done" >&2
done

python3 - "$results" <<'PY'
import sys, statistics, collections
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    on, s, tool, t = line.rstrip("\n").split("\t")
    times[(on, s, tool)].append(float(t))
names = {"set": "corpus PDF/AI (29)", "light": "the same without hugemono.pdf (28)",
         "one": "issue18042.pdf alone"}
print("| documents | CPUs | tool | median s | runs (s) | ratio to mutool |")
print("|---|---|---|---:|---|---:|")
for (on, s, tool), ts in times.items():
    med = statistics.median(ts)
    mu = statistics.median(times[(on, s, "mutool extract, one process per file")])
    ratio = f"{med / mu:.2f}" if mu > 0 else "-"
    print(f"| {names[s]} | {on} | {tool} | {med:.3f} | {' '.join(f'{t:.3f}' for t in ts)} | {ratio} |")
PY
