#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program with any arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" release
program="$root/build/app/pixelsieve"
if [[ -x "$program" ]]; then
  exec "$program" "$@"
fi
echo "built the libraries and tests; the desktop program is not part of this tree yet"
