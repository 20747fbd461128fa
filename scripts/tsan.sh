#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests that cross threads: the thread group, the run
# worker, the message queue and event flag, the conversion pool and memory budget, vips' pool
# size, the PDF prefetcher, JPEG 2000 decoding on several MuPDF contexts, the Office unpacking
# threads, the command-line run and the main window's message pump (with RunDisplay on its own).
# scripts/tsan.sh [build dir] (default build-tsan). About a minute from a clean tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-tsan}"
cmake -S "$root" -B "$dir" -G Ninja -DPIXELSIEVE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Each suite once, as its folder under tests/ and its target's name.
suites=(run/run_processing_thread_test run/run_message_queue_test
  platform/platform_thread_group_test engine/office/engine_office_parallel_extraction_test
  engine/image/engine_conversion_pool_test engine/pdf/engine_pdf_parallel_extraction_test
  engine/pdf/engine_pdf_jpx_threads_test engine/office/engine_office_extraction_test
  cli/cli_program_test app/app_window_test app/app_run_display_test run/run_processing_jobs_test
  engine/image/engine_conversion_memory_test engine/image/engine_vips_runtime_test)
# Conversions on several threads at once share libvips: only that suite's thread cases run.
threaded_conversion=engine/image/engine_image_conversion_test
targets=()
for test in "${suites[@]}" "$threaded_conversion"; do
  targets+=("${test##*/}")
done
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
status=0
failed=()
for test in "${suites[@]}"; do
  echo "== $test"
  "$dir/tests/$test" || { status=1; failed+=("$test"); }
done
echo "== $threaded_conversion (threads)"
"$dir/tests/$threaded_conversion" --gtest_filter='*Threads*' ||
  { status=1; failed+=("$threaded_conversion (threads)"); }
for test in "${failed[@]}"; do
  echo "tsan failed: $test"
done
exit $status
