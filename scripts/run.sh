#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and starts the desktop
# program with any arguments given. The tests are left out; scripts/test.sh builds them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DPIXELSIEVE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --parallel "$(nproc)"
exec "$root/build/app/pixelsieve" "$@"
