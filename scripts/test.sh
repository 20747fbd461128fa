#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the
# ASan + UBSan build, then the ThreadSanitizer run of the threaded tests (scripts/tsan.sh).
# scripts/test.sh [release|asan|tsan|all] (default all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
bash "$root/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside system libraries (fontconfig, glib type system) are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

status=0
run_tree() {
  local kind="$1" dir="$2"
  echo "== $kind build"
  bash "$root/scripts/build.sh" "$kind"
  echo "== $kind tests"
  (cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900) || status=1
}
case "$what" in
  release) run_tree release "$root/build" ;;
  asan) run_tree asan "$root/build-asan" ;;
  tsan) bash "$root/scripts/tsan.sh" || status=1 ;;
  all)
    run_tree release "$root/build"
    run_tree asan "$root/build-asan"
    echo "== tsan build and threaded tests"
    bash "$root/scripts/tsan.sh" || status=1
    ;;
  *) echo "usage: $0 [release|asan|tsan|all]" >&2; exit 2 ;;
esac
exit $status
