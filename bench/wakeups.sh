#!/usr/bin/env bash
# What the programs spend while they wait: the window's CPU time while idle, and the CLI's
# wake-ups over a run: context switches of the process, and futex calls of its main thread
# (the drain loop) or, with several jobs, of all its threads (the jobs board).
# bench/wakeups.sh BUILD_DIR [CORPUS_DIR] (default ../shared/corpus). Each figure on 2 pinned
# cores (taskset -c 0,1) and on all cores. IDLE_ONLY=1: the window alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
corpus="$(cd "${2:-$root/../shared/corpus}" && pwd)"
work="$(mktemp -d /tmp/pixelsieve-wakeups.XXXXXX)"
trap 'rm -rf "$work"' EXIT
tick=$(getconf CLK_TCK)

# CPU time (utime + stime of every thread, ms) and voluntary context switches of `pid`.
cpu_ms() { awk -v t="$tick" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$1/stat"; }
# Run time of every thread in µs (schedstat, finer than the clock ticks of stat).
run_us() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print int(s / 1000) }'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'
}

idle_window() { # $1: taskset prefix or empty
  mkdir -p "$work/appdata"
  APPDATA="$work/appdata" QT_QPA_PLATFORM=offscreen $1 "$build/app/pixelsieve" >/dev/null 2>&1 &
  local pid=$!
  sleep 5 # the splash's 3 s and the first layout
  local cpu0 sw0 us0 cpu1 sw1 us1
  cpu0=$(cpu_ms $pid); sw0=$(switches $pid); us0=$(run_us $pid)
  sleep 10
  cpu1=$(cpu_ms $pid); sw1=$(switches $pid); us1=$(run_us $pid)
  kill $pid; wait $pid 2>/dev/null || true
  echo "idle window, 10 s: $((cpu1 - cpu0)) ms CPU (stat), $((us1 - us0)) µs run time" \
    "(schedstat), $((sw1 - sw0)) voluntary context switches"
}

cli_run() { # $1: taskset prefix or empty; $2: "main" to count the main thread's calls only
  local prefix=$1 threads=$2
  shift 2
  local input=("$corpus/office" "$corpus/pdf")
  rm -rf "$work/out" && mkdir -p "$work/out"
  /usr/bin/time -f '%e s, %w voluntary / %c involuntary context switches' -o "$work/time.txt" \
    $prefix "$build/cli/pixelsieve-cli" -q -o "$work/out" "$@" "${input[@]}" >/dev/null 2>&1 || true
  rm -rf "$work/out" && mkdir -p "$work/out"
  local follow=-f
  [ "$threads" = main ] && follow=
  strace $follow -c -e trace=futex,poll,ppoll,read -o "$work/strace.txt" \
    $prefix "$build/cli/pixelsieve-cli" -q -o "$work/out" "$@" "${input[@]}" >/dev/null 2>&1 || true
  local futex
  futex=$(awk '$NF == "futex" { print $4 }' "$work/strace.txt")
  echo "cli $*: $(cat "$work/time.txt"); futex calls (${threads} threads, strace): ${futex:-0}"
}

echo "cores: $(nproc); build: $build"
for prefix in "taskset -c 0,1" ""; do
  echo "== ${prefix:-all cores}"
  idle_window "$prefix"
  [ "${IDLE_ONLY:-}" = 1 ] && continue
  cli_run "$prefix" main -f png
  cli_run "$prefix" all -f png --jobs 3
done
