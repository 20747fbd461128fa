#!/usr/bin/env bash
# Runs two builds of pixelsieve-cli over the same documents, pinned to the same cores, and
# tells whether they print the same log and write the same files, and how long each takes.
# For a change that must not change behaviour (a refactoring, a new thread model).
#   bench/compare_builds.sh CLI_BEFORE CLI_AFTER [DOCUMENT_OR_FOLDER...]
# The documents default to the corpus's office/ and pdf/ folders. Environment: REPS
# (repetitions, default 3), CPUS (taskset list, default 0,1), WORK (scratch, default
# /tmp/pixelsieve-compare), FORMATS (default "None JPEG PNG").
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
[[ $# -ge 2 ]] || { echo "usage: $0 CLI_BEFORE CLI_AFTER [DOCUMENT_OR_FOLDER...]" >&2; exit 2; }
before="$(realpath "$1")"
after="$(realpath "$2")"
shift 2
corpus="$(realpath "${CORPUS:-$root/../shared/corpus}")"
inputs=("$@")
[[ ${#inputs[@]} -gt 0 ]] || inputs=("$corpus/office" "$corpus/pdf")
reps="${REPS:-3}"
cpus="${CPUS:-0,1}"
work="${WORK:-/tmp/pixelsieve-compare}"
formats="${FORMATS:-None JPEG PNG}"

# The output folder's files with their sizes and hashes, by name: two runs wrote the same files
# when these listings are equal.
tree_listing() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# run BUILD FORMAT: REPS timed runs into one output folder; prints "median_s peak_kib files".
run() {
  local cli="$1" format="$2" dir="$work/out" times=() peak=0 t m
  for ((r = 0; r < reps; r++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" taskset -c "$cpus" \
      "$cli" -q -r -f "$format" -o "$dir" "${inputs[@]}" >"$work/log.txt" 2>/dev/null
    read -r t m < <(tail -1 "$work/time.txt")
    times+=("$t")
    ((m > peak)) && peak=$m
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g |
    awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}')
  echo "$median $peak $(find "$dir" -type f | wc -l)"
}

mkdir -p "$work"
echo "CPUs $cpus, $reps runs each, median wall time; peak = largest maximum resident set"
echo
echo "| format | build | median s | peak MiB | files | same log | same files |"
echo "|---|---|---:|---:|---:|---|---|"
status=0
for format in $formats; do
  read -r t_before m_before n_before < <(run "$before" "$format")
  mv "$work/log.txt" "$work/log-before.txt"
  tree_listing "$work/out" >"$work/tree-before.txt"
  read -r t_after m_after n_after < <(run "$after" "$format")
  mv "$work/log.txt" "$work/log-after.txt"
  tree_listing "$work/out" >"$work/tree-after.txt"
  same_log=yes same_files=yes
  cmp -s "$work/log-before.txt" "$work/log-after.txt" || { same_log=no; status=1; }
  cmp -s "$work/tree-before.txt" "$work/tree-after.txt" || { same_files=no; status=1; }
  echo "| $format | before | $t_before | $((m_before / 1024)) | $n_before | | |"
  echo "| $format | after | $t_after | $((m_after / 1024)) | $n_after | $same_log | $same_files |"
  if [[ $same_files == no ]]; then
    diff "$work/tree-before.txt" "$work/tree-after.txt" | head -20 >&2
  fi
done
exit $status
