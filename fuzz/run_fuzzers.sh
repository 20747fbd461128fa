#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, and fuzzes each one in turn.
# fuzz/run_fuzzers.sh [seconds] [target...]   (default 60 s, every target, all at once)
# Seeds: fuzz/seeds/<target>, fuzz/regressions/<target> and the matching corpus folders.
# The growing corpus stays in build-fuzz/corpus/<target>; findings land in
# build-fuzz/findings/<target>. FUZZ_JOBS sets the parallel jobs per target (default 4); a
# finding is written out and the run goes on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(office legacy pdf image settings droptext opendocument epub relationships)
build="$root/build-fuzz"
corpus="${PIXELSIEVE_CORPUS_DIR:-$root/../shared/corpus}"
jobs="${FUZZ_JOBS:-4}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DPIXELSIEVE_FUZZ=ON \
  -DPIXELSIEVE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

# Real documents for each target, where the corpus has them.
corpus_seeds() {
  case "$1" in
    office) echo "$corpus/office" ;;
    legacy) echo "$root/tests/data/legacy" ;;
    pdf) echo "$corpus/pdf" ;;
    image) echo "$corpus/metafiles" ;;
  esac
}
# Inputs larger than this are cut: a few hundred kB reach every structure, and a deflate bomb
# of this size already inflates to hundreds of MB in /dev/shm.
max_len() {
  case "$1" in
    office | legacy | pdf | opendocument | epub) echo 262144 ;;
    image) echo 131072 ;;
    *) echo 8192 ;;
  esac
}

# The metafile and SVG libraries run in the decoder helper, a process of its own: what libwmf
# allocates for a damaged header (gigabytes) is outside libFuzzer's malloc hook.
export PIXELSIEVE_DECODER="$build/decoder/pixelsieve-decoder"

# One target's run, its libFuzzer jobs in parallel.
fuzz_one() {
  local target="$1" work="$build/corpus/$1" findings="$build/findings/$1"
  mkdir -p "$work" "$findings"
  local seeds=("$root/fuzz/seeds/$target" "$root/fuzz/regressions/$target")
  local extra
  extra="$(corpus_seeds "$target")"
  [[ -n "$extra" && -d "$extra" ]] && seeds+=("$extra")
  (cd "$findings" && "$build/fuzz/fuzz_$target" "$work" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 \
    -rss_limit_mb=3072 -malloc_limit_mb=3072 -fork="$jobs" \
    -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -artifact_prefix="$findings/" >"$findings/fuzz.log" 2>&1)
}

# Every target at once (FUZZ_JOBS each), then the summary.
echo "== fuzzing ${targets[*]} for $seconds s, $jobs jobs each"
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
# Jobs that libFuzzer ends (a finding, the time limit) leave their scratch folders behind.
rm -rf /dev/shm/pixelsieve-fuzz-* "${TMPDIR:-/tmp}"/pixelsieve-fuzz-*
for target in "${targets[@]}"; do
  findings="$build/findings/$target"
  # Fork mode's status lines begin "#<executions>:"; the last one holds the total.
  grep -o -E '^#[0-9]+:' "$findings/fuzz.log" | tail -1 | tr -d '#:' |
    awk -v t="$target" '{ printf "fuzz_%s: %d executions\n", t, $1 }'
  ls "$findings" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' || echo "fuzz_$target: no findings"
done
exit $status
