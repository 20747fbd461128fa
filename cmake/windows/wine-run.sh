#!/usr/bin/env bash
# Runs a cross-built program under Wine with the DLLs it needs on WINEPATH: the cache's Qt and
# libvips and the mingw-w64 runtime. CMake's CROSSCOMPILING_EMULATOR, so CTest and
# gtest_discover_tests start test programs through it: wine-run.sh PROGRAM.exe [ARGS...]
# WINEPREFIX (default: $PIXELSIEVE_WINDOWS_CACHE/wine-prefix), QT_QPA_PLATFORM (default
# offscreen) and WINEDEBUG are taken from the caller when set. Qt finds its plugins itself, beside Qt6Core.dll.
set -euo pipefail
cache=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
export WINEPREFIX=${WINEPREFIX:-$cache/wine-prefix}
# A prefix Wine would make by itself lacks the stub libvips needs, and fails with exit 53.
if [[ ! -f $WINEPREFIX/drive_c/windows/system32/bcryptprimitives.dll ]]; then
  echo "wine-run.sh: $WINEPREFIX is no test prefix; make it with" \
    "scripts/windows/wine-prefix.sh $WINEPREFIX" >&2
  exit 2
fi
cxx=x86_64-w64-mingw32-g++-posix
dirs=(
  "$cache/qt/bin"
  "$cache/vips/bin"
  "$(dirname "$($cxx -print-file-name=libstdc++-6.dll)")"
  "$(dirname "$($cxx -print-file-name=libwinpthread-1.dll)")"
)
path=
for d in "${dirs[@]}"; do path+="${path:+;}Z:${d//\//\\}"; done
export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine hands a Windows program only the WINE-prefixed copy of a variable, under its plain name.
export WINEQT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Qt's offscreen platform on Windows reads fonts from one folder only: the host's Japanese,
# emoji and Latin faces, linked into one.
fonts=$WINEPREFIX/qt-fonts
if [[ ! -d $fonts ]]; then
  mkdir -p "$fonts"
  for font in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
    /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
    [[ -f $font ]] && ln -sf "$font" "$fonts/"
  done
fi
export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-Z:${fonts//\//\\}}
# With Wine's debugger a crashed program exits 0, and CTest would count the crash as a pass.
# Wine's menu builder would write into the home folder.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d;winemenubuilder.exe=d"
exec wine "$@"
