#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the
# ASan + UBSan build, then the ThreadSanitizer run of the threaded tests (scripts/tsan.sh).
# scripts/test.sh [release|asan|tsan|windows|all] (default all). "windows" cross-builds for
# Windows and tests under Wine (scripts/windows/test.sh); "all" does that too, building the
# Windows library cache first where it is missing on a machine of 8 cores or more (~50
# CPU-minutes); a smaller machine without a complete cache skips the Windows part.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
bash "$root/scripts/install-deps.sh" all

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside system libraries (fontconfig, glib type system) are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

status=0
passed=0
failed=0
# Names of what failed, repeated at the end where a log's tail shows them.
failures=()
summaries=()
retried=()
# Adds a CTest summary ("... 0 tests failed out of 416") to the totals.
count_ctest() {
  local line
  line="$(grep -E '[0-9]+ tests failed out of [0-9]+' "$1" | tail -1 || true)"
  if [[ -z "$line" ]]; then
    failed=$((failed + 1))
    failures+=("$2: no CTest summary")
    return
  fi
  summaries+=("$2: $line")
  local name
  while read -r name; do
    [[ -n "$name" ]] && failures+=("$2: $name")
  done < <(sed -n '/The following tests FAILED:/,$p' "$1" | grep -E '^[[:space:]]+[0-9]+ - ' |
    sed -E 's/^[[:space:]]+//')
  while read -r name; do
    [[ -n "$name" ]] && ! grep -qF -- "$name" <<<"${failures[*]:-}" &&
      retried+=("$2: $name")
  done < <(grep -E 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$1" |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u)
  local bad total
  bad="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}
run_tree() {
  local kind="$1" dir="$2" log
  echo "== $kind build"
  bash "$root/scripts/build.sh" "$kind"
  echo "== $kind tests"
  log="$(mktemp)"
  # A test that fails is run once more, to tell a flaky test from a broken one: one that then
  # passes is named at the end, and fails the run all the same.
  (cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900 \
    --repeat until-pass:2) | tee "$log" ||
    status=1
  count_ctest "$log" "$kind"
  rm -f "$log"
}
run_tsan() {
  echo "== tsan build and threaded tests"
  if bash "$root/scripts/tsan.sh"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("tsan: a threaded test (see its lines above)")
    status=1
  fi
}
run_windows() {
  local log line ctest_log
  echo "== windows cross-build, tests under Wine"
  log="$(mktemp)"
  ctest_log="${PIXELSIEVE_WINDOWS_BUILD:-$root/build-windows}/ctest-wine.log"
  # A log of an earlier run would be counted when this one stops before its tests.
  rm -f "$ctest_log"
  bash "$root/scripts/windows/test.sh" >"$log" 2>&1 || status=1
  # Each part's outcome, and the CLI comparison's different lines with their reasons.
  grep -E '^(\[windows-test [0-9:]+\] (ctest|cli|gui|installer|hygiene)|    (linux|windows): )' "$log" || true
  if [[ -f "$ctest_log" ]]; then
    count_ctest "$ctest_log" windows
  fi
  # The CTest part is counted above case by case; the other parts count one each.
  while read -r line; do
    case "$line" in
      *"] cli: ok"* | *"] gui: ok"* | *"] installer: ok"* | *"] hygiene: ok"*) passed=$((passed + 1)) ;;
      *"] cli: FAILED"* | *"] gui: FAILED"* | *"] installer: FAILED"* | *"] hygiene: FAILED"*)
        failed=$((failed + 1))
        failures+=("windows: ${line#*] }")
        ;;
    esac
  done <"$log"
  if ! grep -q '^\[windows-test [0-9:]*\] ctest: ' "$log"; then
    tail -n 30 "$log"
    failures+=("windows: scripts/windows/test.sh stopped before its results")
    failed=$((failed + 1))
  fi
  rm -f "$log"
}
windows_cache="${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}"
case "$what" in
  release) run_tree release "$root/build" ;;
  asan) run_tree asan "$root/build-asan" ;;
  tsan) run_tsan ;;
  windows) run_windows ;;
  all)
    run_tree release "$root/build"
    run_tree asan "$root/build-asan"
    run_tsan
    # A large machine builds a missing cache (about 4 minutes on 15 cores); a small one
    # skips the Windows part, which would not fit CI's time there.
    if [[ ! -f "$windows_cache/complete" ]] && (($(nproc) >= 8)); then
      echo "== windows: building the library cache at $windows_cache"
      bash "$root/scripts/windows/build-deps.sh" || {
        failures+=("windows: the library cache did not build (scripts/windows/build-deps.sh)")
        failed=$((failed + 1))
        status=1
      }
    fi
    if [[ -f "$windows_cache/complete" ]]; then
      run_windows
    else
      echo "== windows: skipped, no complete library cache at $windows_cache" \
        "(bash scripts/windows/build-deps.sh; built here only with 8 cores or more)"
    fi
    ;;
  *) echo "usage: $0 [release|asan|tsan|windows|all]" >&2; exit 2 ;;
esac
# Every CTest case of each build, and the ThreadSanitizer run as one.
for summary in "${summaries[@]}"; do
  echo "$summary"
done
for name in "${retried[@]}"; do
  echo "failed: passed only on the second try: $name"
  passed=$((passed - 1))
  failed=$((failed + 1))
  status=1
done
for failure in "${failures[@]}"; do
  echo "failed: $failure"
done
echo "total: $passed passed, $failed failed"
exit $status
