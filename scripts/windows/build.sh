#!/usr/bin/env bash
# Cross-builds Pixelsieve for Windows x64 and packages it:
#   scripts/windows/build.sh
#   cache: $PIXELSIEVE_WINDOWS_CACHE (default ~/.cache/pixelsieve-windows), filled first by
#          scripts/windows/build-deps.sh, which does nothing when the cache is complete
#   tree:  $PIXELSIEVE_WINDOWS_BUILD (default build-windows/ in the clone)
#   jobs:  $PIXELSIEVE_WINDOWS_JOBS (default nproc)
# Gives pixelsieve.exe, pixelsieve-cli.exe, pixelsieve-decoder.exe and the test programs,
# the deployable folder build-windows/package/ and build-windows/Pixelsieve-<version>-setup.exe.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
export PIXELSIEVE_WINDOWS_CACHE=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
BUILD=${PIXELSIEVE_WINDOWS_BUILD:-$repo/build-windows}
JOBS=${PIXELSIEVE_WINDOWS_JOBS:-$(nproc)}
export PIXELSIEVE_WINDOWS_JOBS=$JOBS

say() { printf '[windows-build %(%H:%M:%S)T] %s\n' -1 "$*"; }
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN{printf "%.0fs", b-a}'; }

start=$(date +%s.%N)
bash "$here/build-deps.sh"
say "dependencies ready in $(since "$start")"

t=$(date +%s.%N)
cmake -S "$repo" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPIXELSIEVE_WINDOWS_CACHE="$PIXELSIEVE_WINDOWS_CACHE" >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"
say "programs and tests built in $(since "$t")"

t=$(date +%s.%N)
cmake --build "$BUILD" --target pixelsieve_installer
say "package and installer made in $(since "$t")"

installer=$(find "$BUILD" -maxdepth 1 -name 'Pixelsieve-*-setup.exe' -newer "$BUILD/build.ninja" | head -n 1)
[[ -n $installer ]] || { say "error: no installer in $BUILD" >&2; exit 1; }
say "package:   $BUILD/package ($(du -sh "$BUILD/package" | cut -f1), $(find "$BUILD/package" -type f | wc -l) files)"
# The release artefact's checksum beside it.
(cd "$(dirname "$installer")" && sha256sum "$(basename "$installer")" >SHA256SUMS)
say "installer: $installer ($(du -h "$installer" | cut -f1)), SHA256SUMS beside it"
say "total $(since "$start") with $JOBS jobs"
