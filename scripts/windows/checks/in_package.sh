#!/usr/bin/env bash
# Runs a check program as if it were part of the package, under Wine:
#   in_package.sh PACKAGE_DIR CHECK.exe [ARGS...]
# A copy of PACKAGE_DIR (build-windows/package) gets CHECK.exe beside pixelsieve.exe, so that
# the program finds the package's DLLs, plugins and Qt folders and nothing of the build tree's.
# The exit status is the check's. WINEPREFIX as cmake/windows/wine-run.sh takes it; no
# WINEPATH, so that a DLL the package lacks is missing here too.
set -euo pipefail
package=$1 check=$2
shift 2
if [[ ! -f $package/pixelsieve.exe ]]; then
  echo "in_package.sh: no package in $package (build the pixelsieve_package target first)" >&2
  exit 1
fi
copy=$(mktemp -d "${TMPDIR:-/tmp}/pixelsieve-in-package.XXXXXX")
trap 'rm -rf "$copy"' EXIT
cp -r "$package/." "$copy/"
cp "$check" "$copy/"
cache=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
export WINEPREFIX=${WINEPREFIX:-$cache/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
unset WINEPATH
# A crash fails (no debugger); nothing is written for the desktop (no menu builder).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d;winemenubuilder.exe=d"
wine "$copy/$(basename "$check")" "$@"
