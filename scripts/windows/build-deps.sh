#!/usr/bin/env bash
# Builds the Windows x64 libraries Pixelsieve links, with Debian's mingw-w64 (POSIX threads),
# into a cache outside the clone:
#   scripts/windows/build-deps.sh            everything that is not built yet
#   scripts/windows/build-deps.sh NAME...    those dependencies again (vips zlib libzip gtest
#                                            json libjpeg libdeflate mupdf qt qt-imageformats)
#   cache: $PIXELSIEVE_WINDOWS_CACHE, default ~/.cache/pixelsieve-windows
#   jobs:  $PIXELSIEVE_WINDOWS_JOBS, default nproc
# Each dependency has its own prefix and stamp under the cache; $CACHE/complete is written
# last, so other scripts can test that one file. A complete cache makes this a no-op.
# Not built: libwmf (Debian's archive no longer serves its source) and libemf2svg (needs
# fontconfig, iconv, libpng and open_memstream on Windows); see the Windows notes.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
CACHE=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
JOBS=${PIXELSIEVE_WINDOWS_JOBS:-$(nproc)}
TOOLCHAIN=$repo/cmake/windows/mingw-w64-x86_64.cmake
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
export PIXELSIEVE_WINDOWS_CACHE=$CACHE

mkdir -p "$CACHE"/{stamps,logs,build}
CACHE=$(cd "$CACHE" && pwd)
export PIXELSIEVE_WINDOWS_CACHE=$CACHE
LOGS=$CACHE/logs
WORK=$CACHE/build

# --- helpers -------------------------------------------------------------------------------

say() { printf '[build-deps %(%H:%M:%S)T] %s\n' -1 "$*"; }
die() { say "error: $*" >&2; exit 1; }

# The stamp holds the recipe's key: a changed version or recipe rebuilds that dependency.
stamp_ok() { [[ -f $CACHE/stamps/$1 && $(<"$CACHE/stamps/$1") == "$2" ]]; }

# step NAME KEY FUNCTION: never call it as a condition (if, &&, ||). Runs FUNCTION unless NAME's stamp holds KEY; its output goes to
# logs/NAME.log, its wall time to the console and logs/times.log.
step() {
  local name=$1 key=$2 fn=$3 start end log=$LOGS/$1.log
  if stamp_ok "$name" "$key"; then
    say "$name: cached ($key)"
    return 0
  fi
  rm -f "$CACHE/stamps/$name" "$CACHE/complete"
  say "$name: building ($key), log $log"
  start=$(date +%s.%N)
  # Not as a condition: there bash would ignore errexit inside the function.
  set +e
  ( set -euo pipefail; "$fn" ) >"$log" 2>&1
  local rc=$?
  set -e
  if ((rc)); then
    say "$name: FAILED; last lines of $log:"
    tail -n 40 "$log" >&2
    return 1
  fi
  end=$(date +%s.%N)
  printf '%s\n' "$key" >"$CACHE/stamps/$name"
  local dep
  for dep in ${DEPENDENTS[$name]:-}; do rm -f "$CACHE/stamps/$dep"; done
  local secs
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.1f", b-a}')
  printf '%s %s %ss\n' "$(date -Is)" "$name" "$secs" >>"$LOGS/times.log"
  say "$name: done in ${secs}s"
}

# newer_debian_patches PACKAGE FETCHED NEWER DEST: when the archive serves only the Debian
# tarball of a newer revision NEWER (a security update whose .dsc and upstream tarball are gone
# from its mirror), applies the patches that NEWER adds to FETCHED's tree in DEST/tree. apt
# checks the tarball against the signed Sources index. Returns non-zero when nothing applies.
newer_debian_patches() {
  local pkg=$1 fetched=$2 newer=$3 dest=$4 dl tarball patch added=()
  dl=$dest/newer-debian
  rm -rf "$dl" && mkdir -p "$dl"
  (cd "$dl" && apt-get source -qq --download-only "$pkg=$newer" >/dev/null 2>&1) || true
  tarball=$(find "$dl" -maxdepth 1 -name "*.debian.tar.*" | head -n 1)
  [[ -n $tarball ]] || return 1
  mkdir -p "$dl/x" && tar -xf "$tarball" -C "$dl/x"
  [[ -f $dl/x/debian/patches/series ]] || return 1
  while read -r patch; do
    [[ -z $patch || $patch == \#* ]] && continue
    grep -qxF "$patch" "$dest/tree/debian/patches/series" 2>/dev/null && continue
    patch -d "$dest/tree" -p1 --quiet --forward <"$dl/x/debian/patches/$patch" \
      || die "$pkg: $newer's $patch does not apply to $fetched"
    added+=("$patch")
  done <"$dl/x/debian/patches/series"
  ((${#added[@]})) || return 1
  rm -rf "$dest/tree/debian" && mv "$dl/x/debian" "$dest/tree/debian"
  echo "$pkg $newer (the source of $fetched with $newer's ${added[*]})" >>"$LOGS/sources.txt"
  say "$pkg: $fetched with the patches of $newer: ${added[*]}"
}

# fetch_source PACKAGE UPSTREAM_VERSION DEST: unpacks Debian's source package (with Debian's
# patches) into DEST/tree. A non-empty UPSTREAM_VERSION pins the upstream part of the version.
# Newest version first; an older one when the newest cannot be fetched (seen: security
# updates whose files the archive no longer serves), with the newer one's added patches.
fetch_source() {
  local pkg=$1 want=$2 dest=$3 version dir upstream newest=
  local versions
  versions=$(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -u -V -r)
  [[ -n $versions ]] || die "no source package $pkg (is the deb-src list in place?)"
  for version in $versions; do
    upstream=${version#*:}
    upstream=${upstream%-*}
    upstream=${upstream%%+*}
    if [[ -n $want && $upstream != "$want" ]]; then
      say "$pkg $version: not the pinned $want"
      continue
    fi
    rm -rf "$dest" && mkdir -p "$dest"
    if (cd "$dest" && apt-get source -qq "$pkg=$version"); then
      dir=$(find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      [[ -n $dir ]] || die "$pkg: apt-get source unpacked nothing"
      mv "$dir" "$dest/tree"
      if [[ -n ${newest:-} ]] && newer_debian_patches "$pkg" "$version" "$newest" "$dest"; then
        return 0
      fi
      echo "$pkg $version" >>"$LOGS/sources.txt"
      say "$pkg: source $version"
      return 0
    fi
    say "$pkg $version: could not be fetched, trying an older version"
    newest=${newest:-$version}
  done
  die "$pkg: no version could be fetched${want:+ (pinned $want)}"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release "$@"
}

# --- Debian packages and source lists -----------------------------------------------------

packages=(
  # toolchain (the POSIX-thread variant: std::thread, std::mutex)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake ninja-build make pkg-config perl python3 dpkg-dev patch nasm
  # Qt's host tools (moc, rcc, uic) must be the version the Windows Qt is built from
  qt6-base-dev qt6-base-dev-tools
  # sources used in place: GoogleTest, nlohmann-json, gumbo's headers for MuPDF's stub
  googletest nlohmann-json3-dev libgumbo-dev
  # running and packaging: Wine (tests), Xvfb (GUI under Wine), makensis, Qt's Japanese texts
  # for the package (translations/qtbase_ja.qm)
  wine wine64 xvfb nsis qt6-translations-l10n
  # scripts/windows/test.sh: the window found by its title, its screenshot, the pixel sizes
  xdotool imagemagick
  # the libvips tarballs come from the npm registry
  npm
)

ensure_packages() {
  local missing=() p status
  declare -A installed=()
  # One dpkg-query for all: the no-op run stays fast.
  while read -r p status; do
    [[ $status == "install ok installed" ]] && installed[$p]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null)
  for p in "${packages[@]}"; do
    # npm may come from elsewhere than Debian (a newer Node.js): any npm on PATH will do.
    [[ $p == npm ]] && command -v npm >/dev/null && continue
    [[ -n ${installed[$p]:-} ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  say "installing: ${missing[*]} (log $LOGS/apt.log)"
  export DEBIAN_FRONTEND=noninteractive
  {
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >>"$LOGS/apt.log" 2>&1 || die "apt-get failed; see $LOGS/apt.log"
}

DEB_SRC_LIST=/etc/apt/sources.list.d/pixelsieve-deb-src.sources

have_sources() { [[ $(apt-cache showsrc zlib 2>/dev/null) == *Version:* ]]; }

# A deb-src twin of each Debian "deb" entry that apt already uses, so no mirror is named here.
ensure_deb_src() {
  have_sources && return 0
  if [[ ! -f $DEB_SRC_LIST ]]; then
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk 'BEGIN { RS = ""; ORS = "" }
        { n = split($0, l, "\n"); out = ""; deb = 0
          for (i = 1; i <= n; i++) {
            if (l[i] ~ /^Types:/) { if (l[i] ~ /[: ]deb( |$)/) deb = 1; l[i] = "Types: deb-src" }
            out = out l[i] "\n" }
          if (deb && out ~ /debian/) print out "\n" }' "$f"
    done >"$DEB_SRC_LIST.tmp"
    mv "$DEB_SRC_LIST.tmp" "$DEB_SRC_LIST"
    if [[ -f /etc/apt/sources.list ]]; then
      awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' /etc/apt/sources.list \
        >/etc/apt/sources.list.d/pixelsieve-deb-src.list
    fi
  fi
  say "apt-get update for the deb-src list"
  apt-get update -qq
  have_sources || die "deb-src list made, but apt lists no source packages"
}

# --- dependencies ---------------------------------------------------------------------------

# shellcheck source=scripts/windows/deps/libs.sh
source "$here/deps/libs.sh"
# shellcheck source=scripts/windows/deps/mupdf.sh
source "$here/deps/mupdf.sh"
# shellcheck source=scripts/windows/deps/qt.sh
source "$here/deps/qt.sh"

total_start=$(date +%s.%N)
ensure_packages
command -v "$CXX" >/dev/null || die "$CXX not on PATH after installing the toolchain"

# Key of each dependency: its version plus a recipe revision, bumped when a recipe changes.
declare -A KEY=(
  [vips]="sharp-libvips 1.3.3 r1"
  [zlib]="zlib debian r1"
  [libzip]="libzip 1.7.3 r1"
  [gtest]="googletest 1.12.1 r1"
  [json]="nlohmann-json 3 r1"
  [libjpeg]="libjpeg-turbo debian r1"
  [libdeflate]="libdeflate debian r1"
  [mupdf]="mupdf 1.21.1 r5"
  [qt]="qt6-base 6.4.2 r1"
  [qt-imageformats]="qt6-imageformats 6.4.2 r1"
)
ORDER=(vips zlib libzip gtest json libjpeg libdeflate mupdf qt qt-imageformats)
# What a rebuilt dependency forces to be built again.
declare -A DEPENDENTS=(
  [zlib]="libzip mupdf"
  [libjpeg]="mupdf"
  [qt]="qt-imageformats"
)
declare -A FN=(
  [vips]=build_vips [zlib]=build_zlib [libzip]=build_libzip [gtest]=build_gtest
  [json]=build_json [libjpeg]=build_libjpeg [libdeflate]=build_libdeflate
  [mupdf]=build_mupdf
  [qt]=build_qt
  [qt-imageformats]=build_qt_imageformats
)

# Two runs on one cache would build into the same folders.
exec 9>"$CACHE/lock"
flock -n 9 || die "another build-deps.sh is using $CACHE"

if (($#)); then
  for d in "$@"; do [[ -n ${FN[$d]:-} ]] || die "no dependency '$d' (one of: ${ORDER[*]})"; done
  for d in "$@"; do rm -f "$CACHE/stamps/$d"; done
fi

all_cached=1
for d in "${ORDER[@]}"; do stamp_ok "$d" "${KEY[$d]}" || all_cached=0; done
if ((all_cached)) && [[ -f $CACHE/complete ]]; then
  say "cache complete: $CACHE"
  exit 0
fi

ensure_deb_src
rm -f "$CACHE/complete"

# Qt is most of the work and its configure runs on one core: it runs beside the rest.
(
  step qt "${KEY[qt]}" build_qt
  step qt-imageformats "${KEY[qt-imageformats]}" build_qt_imageformats
) &
qt_pid=$!

set +e
(
  set -e
  step vips "${KEY[vips]}" build_vips
  step zlib "${KEY[zlib]}" build_zlib
  step libzip "${KEY[libzip]}" build_libzip
  step gtest "${KEY[gtest]}" build_gtest
  step json "${KEY[json]}" build_json
  step libjpeg "${KEY[libjpeg]}" build_libjpeg
  step libdeflate "${KEY[libdeflate]}" build_libdeflate
  step mupdf "${KEY[mupdf]}" build_mupdf
)
rest_rc=$?
# A failure above still lets Qt finish: its stamp saves the next run most of the work.
wait "$qt_pid"
qt_rc=$?
set -e
((rest_rc == 0 && qt_rc == 0)) || die "some dependency failed; the cache stays incomplete"

rm -rf "$WORK"
total=$(awk -v a="$total_start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.1f", b-a}')
{
  echo "built $(date -Is) in ${total}s with $JOBS jobs"
  for d in "${ORDER[@]}"; do echo "$d: ${KEY[$d]}"; done
} >"$CACHE/complete"
# The size of the libraries alone: a test prefix (~700 MB) and the check build may sit beside.
size=$(du -sh --exclude=wine-prefix --exclude=checks-build "$CACHE" | cut -f1)
say "cache complete in ${total}s: $CACHE ($size)"
