#!/usr/bin/env bash
# Many documents: pixelsieve-cli --jobs against one at a time, and one process per file as
# the peers are run, side by side in one run on the same files; prints a Markdown table of
# medians, ratios and peak memory:
#   - 300 small documents (copies of the corpus's Office and PDF files of 2 to 300 KB), and
#     300 without the two slow PDFs among them, one run with --jobs 1 and with --jobs 2 on 2
#     pinned cores, --jobs 1 and 0 on all;
#   - the 200 synthetic PDFs (make_synthetic_pdfs.py), one pixelsieve-cli per file against
#     one mutool extract per file, and against one run over all, on 2 pinned cores.
#   bench/many_documents.sh [PIXELSIEVE_CLI]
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

for tool in mutool taskset /usr/bin/time /usr/bin/python3 xargs; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ -x "$cli" ]] || { echo "no pixelsieve-cli at $cli" >&2; exit 2; }

mkdir -p "$work"
# make_small FOLDER [NAME...]: 300 copies of the corpus's Office and PDF files of 2 to 300 KB,
# round robin, leaving out the NAMEs.
make_small() {
  local folder="$1" i src
  shift
  [[ -f "$folder/.done" ]] && return
  rm -rf "$folder" && mkdir -p "$folder"
  local skip=(! -name hugemono.pdf) name
  for name in "$@"; do skip+=(! -name "$name"); done
  # hugemono.pdf is small on disk but one 35000 x 35000 picture: not a small document.
  mapfile -d '' sources < <(find "$corpus/office" "$corpus/pdf" -type f -size +2k -size -300k \
    \( -name '*.docx' -o -name '*.xlsx' -o -name '*.pptx' -o -name '*.pdf' \) \
    "${skip[@]}" -print0 | sort -z)
  for ((i = 0; i < 300; i++)); do
    src="${sources[i % ${#sources[@]}]}"
    cp "$src" "$folder/$(printf 'doc%03d_' "$i")$(basename "$src")"
  done
  touch "$folder/.done"
}
make_small "$work/small300"
# Without the two PDFs whose pictures take 130 and 230 ms to decode, 80 % of the time above.
make_small "$work/small300-light" masks.pdf jbig2global.pdf
if [[ ! -f "$work/pdf/.done" ]]; then
  rm -rf "$work/pdf" && /usr/bin/python3 "$root/bench/make_synthetic_pdfs.py" "$work/pdf" 200 && touch "$work/pdf/.done"
fi

out="$work/many-out"
results="$work/many-results.tsv"
: >"$results"

# One process per file, one after another, each writing into OUT.
per_file_pixelsieve() { # CLI SRC OUT
  find "$2" -maxdepth 1 -name '*.pdf' -print0 | sort -z | xargs -0 -n1 "$1" -q -o "$3" >/dev/null 2>&1
  return 0
}
export -f per_file_pixelsieve

# shellcheck source=bench/measure.sh
source "$root/bench/measure.sh"

# Each job's output goes into one folder, the same for every case, so the outputs compare.
for set in small300 small300-light; do
  for on in "$cpus" "$all_cpus"; do
    jobs_many=2
    [[ "$on" == "$all_cpus" ]] && jobs_many=0
    label="300 small documents"
    [[ "$set" == small300-light ]] && label="300 small documents, light"
    measure "$label" "CPUs $on" "--jobs 1" "$on" "$out/one" "$cli" -q -o "$out/one" "$work/$set"
    measure "$label" "CPUs $on" "--jobs $jobs_many" "$on" "$out/jobs" "$cli" -q --jobs "$jobs_many" -o "$out/jobs" "$work/$set"
    diff -r "$out/one" "$out/jobs" >/dev/null || echo "  the outputs of --jobs 1 and --jobs $jobs_many differ" >&2
  done
done
measure "200 synthetic PDFs" "CPUs $cpus" "pixelsieve, one process per file" "$cpus" "$out/pf" bash -c 'per_file_pixelsieve "$0" "$1" "$2"' "$cli" "$work/pdf" "$out/pf"
measure "200 synthetic PDFs" "CPUs $cpus" "mutool extract, one process per file" "$cpus" "$out/mu" bash -c 'mutool_extract "$0" "$1"' "$work/pdf" "$out/mu"
measure "200 synthetic PDFs" "CPUs $cpus" "pixelsieve, one run" "$cpus" "$out/run" "$cli" -q -t pdf -o "$out/run" "$work/pdf"
measure "200 synthetic PDFs" "CPUs $cpus" "pixelsieve, one run, --jobs 2" "$cpus" "$out/run2" "$cli" -q -t pdf --jobs 2 -o "$out/run2" "$work/pdf"

echo "Machine: $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')."
echo "Repetitions: $reps, median wall time; peak = largest maximum resident set of any run (for one process per file: of the largest one)."
echo
echo "| case | CPUs | tool | s | ratio | peak MiB | files |"
echo "|---|---|---|---:|---:|---:|---:|"
awk -F '\t' '
  { key = $1 "|" $2; if (!(key in base)) base[key] = $4
    ratio = base[key] > 0 ? sprintf("%.2f", $4 / base[key]) : "-"
    printf "| %s | %s | %s | %.2f | %s | %d | %d |\n", $1, substr($2, 6), $3, $4, ratio, $5 / 1024, $6 }' "$results"
echo
echo "ratio: against the first row of the same case and CPUs."
