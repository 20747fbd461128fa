#!/usr/bin/env bash
# Builds pixelsieve_<version>_amd64.deb from a built release tree, and its SHA256SUMS:
#   scripts/package-deb.sh [BUILD] [OUT]     (default build/ and build/deb/)
# BUILD is a configured and built tree (scripts/build.sh release); its install is staged under
# /usr, the binaries stripped, the icon drawn in the hicolor sizes, and the package checked
# with lintian (no error) and appstreamcli (the metainfo file valid).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build/deb}"
here="$root/packaging/linux"
# The maintainer named in the package: PIXELSIEVE_MAINTAINER, else the author of the commit.
maintainer="${PIXELSIEVE_MAINTAINER:-$(git -C "$root" log -1 --format='%an <%ae>' 2>/dev/null || true)}"
[[ -n $maintainer ]] || { echo "package-deb.sh: set PIXELSIEVE_MAINTAINER (Name <address>)" >&2; exit 1; }
version="$(sed -nE 's/^project\(Pixelsieve VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
for tool in dpkg-deb dpkg-shlibdeps lintian appstreamcli convert; do
  command -v "$tool" >/dev/null || { echo "package-deb.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

stage="$(mktemp -d "${TMPDIR:-/tmp}/pixelsieve-deb.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/pixelsieve"
DESTDIR="$pkg" cmake --install "$build" --prefix /usr >/dev/null

# Binaries without their symbols, as Debian ships them.
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^ELF'; then
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
  fi
done < <(find "$pkg/usr/bin" "$pkg/usr/lib" -type f -print0)

icons="$pkg/usr/share/icons/hicolor"
for size in 16 24 32 48 64 128; do
  mkdir -p "$icons/${size}x${size}/apps"
  convert "$root/resources/app_icon.png" -resize "${size}x${size}" \
    "$icons/${size}x${size}/apps/quillworks.image.single.png"
done
mkdir -p "$pkg/usr/share/metainfo"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)" +%F)/" \
  "$here/quillworks.image.single.metainfo.xml" >"$pkg/usr/share/metainfo/quillworks.image.single.metainfo.xml"
doc="$pkg/usr/share/doc/pixelsieve"
mkdir -p "$doc"
cp "$here/copyright" "$doc/copyright"
printf 'pixelsieve (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' "$version" "$version" \
  "$maintainer" "$(date -u -R)" | gzip -9n >"$doc/changelog.gz"
# The notices are text a reader may want as they are; lintian wants large ones compressed.
find "$doc" -type f -size +4k ! -name copyright ! -name '*.gz' -exec gzip -9n {} +

# The libraries the binaries load, as Debian's own tool finds them.
mkdir -p "$stage/debian"
printf 'Source: pixelsieve\n\nPackage: pixelsieve\nArchitecture: amd64\n' >"$stage/debian/control"
mapfile -t elves < <(find "$pkg/usr/bin" "$pkg/usr/lib" -type f)
depends="$(cd "$stage" && dpkg-shlibdeps -O -e"${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[[ -n $depends ]] || { echo "package-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# What is loaded by name, not linked: Qt's TGA reader, and the fonts libwmf draws text with.
depends="$depends, qt6-image-formats-plugins, fonts-urw-base35"
size="$(du -sk --apparent-size "$pkg/usr" | cut -f1)"
mkdir -p "$pkg/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s|@DEPENDS@|$depends|" \
  -e "s|@MAINTAINER@|$maintainer|" \
  "$here/control.in" >"$pkg/DEBIAN/control"
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
find "$pkg" -type d -exec chmod 755 {} +
find "$pkg/usr" -type f -exec chmod 644 {} +
chmod 755 "$pkg/usr/bin/"*
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/pixelsieve_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
appstreamcli validate --no-net "$pkg/usr/share/metainfo/quillworks.image.single.metainfo.xml" >&2
lintian_log="$out/lintian.txt"
lintian --tag-display-limit 0 "$deb" >"$lintian_log" 2>&1 || true
if grep -q '^E: ' "$lintian_log"; then
  cat "$lintian_log" >&2
  echo "package-deb.sh: lintian reports errors" >&2
  exit 1
fi
(cd "$out" && sha256sum "$(basename "$deb")" >SHA256SUMS)
echo "$deb"
