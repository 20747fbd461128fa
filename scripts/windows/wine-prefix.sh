#!/usr/bin/env bash
# Makes a Wine prefix ready for running the cross-built tests:
#   scripts/windows/wine-prefix.sh [--no-check] [PREFIX]
# PREFIX defaults to $PIXELSIEVE_WINDOWS_CACHE/wine-prefix, the one cmake/windows/wine-run.sh
# (CTest's emulator) uses when WINEPREFIX is not set.
#  - wineboot (once; a later run only tops the prefix up), with Wine's menu builder off for
#    good and the user's folders inside the prefix: nothing is written outside it
#  - bcryptprimitives.dll, a stub for test prefixes only (scripts/windows/stubs/)
#  - the Noto CJK fonts reachable by Windows programs
#  - the ja_JP.UTF-8 locale, in which the code-page tests run Wine
#  - when the dependency cache is complete, a check program built against it (Qt offscreen,
#    libvips, MuPDF, libzip) must run in the prefix; --no-check skips it.
# Idempotent. Packages are installed only when missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
CACHE=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
HOST=x86_64-w64-mingw32

check=1
args=()
for a in "$@"; do
  case $a in
    --no-check) check=0 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) args+=("$a") ;;
  esac
done
((${#args[@]} <= 1)) || { echo "usage: $0 [--no-check] [PREFIX]" >&2; exit 2; }
((${#args[@]})) || args=("$CACHE/wine-prefix")
mkdir -p "${args[0]}"
PREFIX=$(cd "${args[0]}" && pwd)

say() { printf '[wine-prefix %(%H:%M:%S)T] %s\n' -1 "$*"; }
die() { say "error: $*" >&2; exit 1; }
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN{printf "%.1fs", b-a}'; }

packages=(wine wine64 fonts-noto-cjk gcc-mingw-w64-x86-64-posix locales)
missing=()
while read -r p status; do
  [[ $status == "install ok installed" ]] || missing+=("$p")
done < <(for p in "${packages[@]}"; do
  printf '%s %s\n' "$p" "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
done)
if ((${#missing[@]})); then
  say "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The code-page tests run Wine in a Japanese locale (code page 932); Wine reads file names and
# arguments as UTF-8 only in a locale the C library has.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  say "making the ja_JP.UTF-8 locale"
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi

export WINEPREFIX=$PREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: their installers would ask to download, and nothing here needs them. No
# menu builder: it writes .desktop files and icons into the home folder for every shortcut.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [[ ! -f $PREFIX/system.reg ]]; then
  say "wineboot -i in $PREFIX"
  t=$(date +%s.%N)
  # Without wine32 wineboot complains about syswow64; the 64-bit prefix is still whole.
  wineboot -i >"$PREFIX/wineboot.log" 2>&1 || { tail -n 20 "$PREFIX/wineboot.log" >&2; die "wineboot failed"; }
  wineserver -w
  say "prefix made in $(elapsed "$t")"
fi
[[ -f $PREFIX/system.reg ]] || die "wineboot left no registry in $PREFIX"

# Nothing outside the prefix: the menu builder stays off for every later Wine process too
# (not only for those that carry WINEDLLOVERRIDES), and Desktop, Documents, ... are folders of
# the prefix, not Wine's links to the home folder.
if ! grep -q '^"winemenubuilder.exe"=""' "$PREFIX/user.reg"; then
  wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f \
    </dev/null >/dev/null 2>&1 || die "could not turn Wine's menu builder off in $PREFIX"
  wineserver -w
fi
for link in "$PREFIX"/drive_c/users/*/*; do
  [[ -L $link ]] || continue
  case $(readlink -f "$link") in
    "$PREFIX"/*) ;;
    *) rm "$link" && mkdir "$link" ;;
  esac
done

# Wine 8 has no bcryptprimitives.dll; libvips-42.dll imports ProcessPrng from it.
sys32=$PREFIX/drive_c/windows/system32
stub_src=$here/stubs/bcryptprimitives.c
if [[ ! -f $sys32/bcryptprimitives.dll || $stub_src -nt $sys32/bcryptprimitives.dll ]]; then
  say "building the bcryptprimitives.dll stub into $sys32"
  "$HOST-gcc-posix" -shared -O2 -s -o "$sys32/bcryptprimitives.dll" \
    "$stub_src" "$here/stubs/bcryptprimitives.def" -lbcrypt
fi

# Wine lists the host's fontconfig fonts as external fonts in the registry; where it does not
# (a Wine without fontconfig), the font files go into the prefix's Fonts folder.
if grep -q '"Noto Sans CJK JP' "$PREFIX/system.reg" "$PREFIX/user.reg"; then
  say "Noto Sans CJK: Wine finds the host's fonts through fontconfig"
else
  say "Noto Sans CJK: not listed by Wine; linking the font files into the prefix"
  fonts=$PREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  found=0
  for f in /usr/share/fonts/opentype/noto/NotoSansCJK-*.ttc /usr/share/fonts/opentype/noto/NotoSerifCJK-*.ttc; do
    [[ -f $f ]] || continue
    ln -sf "$f" "$fonts/"
    found=1
  done
  ((found)) || die "no Noto CJK font files under /usr/share/fonts/opentype/noto"
fi

if ((check)); then
  if [[ -f $CACHE/complete ]]; then
    build=$CACHE/checks-build
    say "check program: building against $CACHE"
    t=$(date +%s.%N)
    if ! { cmake -S "$here/checks" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/windows/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DPIXELSIEVE_WINDOWS_CACHE="$CACHE" &&
      cmake --build "$build"; } >"$build.log" 2>&1; then
      tail -n 30 "$build.log" >&2
      die "check program did not build"
    fi
    say "check program built in $(elapsed "$t"); running it under Wine"
    t=$(date +%s.%N)
    PIXELSIEVE_WINDOWS_CACHE=$CACHE "$repo/cmake/windows/wine-run.sh" "$build/cache-check.exe" ||
      die "the check program failed under Wine in $PREFIX"
    say "check passed in $(elapsed "$t")"
  else
    say "no complete cache at $CACHE (scripts/windows/build-deps.sh): check skipped"
  fi
fi

cat <<EOF
[wine-prefix] ready: $PREFIX
  Without a running wineserver each Wine process starts one and its services (1.5-3.5 s a
  test here); with one kept for the run, a test starts in 0.3-0.6 s:
    export WINEPREFIX=$PREFIX
    wineserver -p </dev/null >/dev/null 2>&1    # persistent until wineserver -k
    wine wineboot </dev/null >/dev/null 2>&1    # starts services.exe etc. now
    ... ctest, or cmake/windows/wine-run.sh PROGRAM.exe ...
    wineserver -k
  Start both with their output away from any pipe: the services they start keep the
  inherited descriptors open, and a reader of that pipe (CTest, "| tail") waits for them.
EOF
