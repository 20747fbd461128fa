#!/usr/bin/env bash
# Configures and builds one tree with its tests: scripts/build.sh [release|asan] (default
# release). scripts/run.sh builds its own tree, build-run/, without them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-release}"
case "$kind" in
  release) dir="$root/build"; flags=(-DPIXELSIEVE_BUILD_TESTS=ON) ;;
  asan) dir="$root/build-asan"; flags=(-DPIXELSIEVE_BUILD_TESTS=ON -DPIXELSIEVE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
