#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and starts the desktop
# program with any arguments given. The tests are left out, in a tree of its own (build-run/),
# so that build/ keeps the configuration scripts/build.sh and scripts/test.sh give it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build-run" -G Ninja -DPIXELSIEVE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-run" --parallel "$(nproc)"
exec "$root/build-run/app/pixelsieve" "$@"
