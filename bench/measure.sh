# shellcheck shell=bash
# Sourced by the bench scripts: the timing helpers they share. The caller sets $reps (runs per
# case), $work (scratch) and $results (the TSV the medians go to).

# mutool_extract SRC OUT: mutool extract over each PDF of SRC, one process per file, each into
# a folder of its own under OUT.
mutool_extract() {
  local f b
  for f in "$1"/*.pdf; do
    b=$(basename "$f"); mkdir -p "$2/$b"; (cd "$2/$b" && mutool extract "$f" >/dev/null 2>&1)
  done
}
export -f mutool_extract

# measure LABEL SET TOOL CPUS OUTDIR CMD...: REPS timed runs (OUTDIR emptied before each).
measure() {
  local label="$1" set="$2" tool="$3" on="$4" dir="$5"
  shift 5
  local times=() peak=0 t m status=0
  for ((r = 0; r < reps; r++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    sync
    /usr/bin/time -f "%e %M" -o "$work/time.txt" taskset -c "$on" "$@" >/dev/null 2>"$work/stderr.txt" || status=$?
    read -r t m < <(tail -1 "$work/time.txt")
    times+=("$t")
    ((m > peak)) && peak=$m
  done
  local median files
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}')
  files=$(find "$dir" -type f | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$set" "$tool" "$median" "$peak" "$files" "$status" >>"$results"
  echo "  $label $set $tool: ${median}s, peak $((peak / 1024)) MiB, $files files, status $status" >&2
}
