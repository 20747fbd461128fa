#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests that cross threads: the thread group, the run
# worker, the message queue and event flag, the conversion pool and memory budget, vips' pool
# size, the PDF prefetcher, JPEG 2000 decoding on several MuPDF contexts, the Office unpacking
# threads, the command-line run and the main window's message pump.
# scripts/tsan.sh [build dir] (default build-tsan). About a minute from a clean tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-tsan}"
cmake -S "$root" -B "$dir" -G Ninja -DPIXELSIEVE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target run_processing_thread_test \
  run_message_queue_test platform_thread_group_test engine_office_parallel_extraction_test \
  engine_image_conversion_test engine_conversion_pool_test engine_pdf_parallel_extraction_test \
  engine_pdf_jpx_threads_test engine_office_extraction_test cli_program_test app_window_test \
  run_processing_jobs_test engine_conversion_memory_test engine_vips_runtime_test

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
status=0
failed=()
for test in run/run_processing_thread_test run/run_message_queue_test \
  platform/platform_thread_group_test engine/office/engine_office_parallel_extraction_test \
  engine/image/engine_conversion_pool_test engine/pdf/engine_pdf_parallel_extraction_test \
  engine/pdf/engine_pdf_jpx_threads_test engine/office/engine_office_extraction_test \
  cli/cli_program_test app/app_window_test run/run_processing_jobs_test \
  engine/image/engine_conversion_memory_test engine/image/engine_vips_runtime_test; do
  echo "== $test"
  "$dir/tests/$test" || { status=1; failed+=("$test"); }
done
# Conversions on several threads at once share libvips.
echo "== engine/image/engine_image_conversion_test (threads)"
"$dir/tests/engine/image/engine_image_conversion_test" --gtest_filter='*Threads*' ||
  { status=1; failed+=("engine/image/engine_image_conversion_test (threads)"); }
for test in "${failed[@]}"; do
  echo "tsan failed: $test"
done
exit $status
