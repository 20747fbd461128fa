#!/usr/bin/env bash
# The Debian package of this build, end to end: built by scripts/package-deb.sh (lintian
# without errors, the metainfo valid), installed with dpkg into a throw-away root, its CLI run
# from there on a small document with a conversion (the helper and the image module found where
# they are installed), then removed, leaving nothing of its own.
#   tests/packaging/debian_package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/pixelsieve-deb-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A tree without git history (a source archive) names no author to take as the maintainer.
export PIXELSIEVE_MAINTAINER="${PIXELSIEVE_MAINTAINER:-Pixelsieve tests <tests@pixelsieve.example>}"
deb="$(bash "$root/scripts/package-deb.sh" "$build" "$work/out" 2>"$work/package.log")" ||
  { cat "$work/package.log" >&2; fail "scripts/package-deb.sh failed"; }
[[ -f $deb ]] || fail "no package written"
(cd "$work/out" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match"

listing="$(dpkg-deb -c "$deb")"
for want in usr/bin/pixelsieve usr/bin/pixelsieve-cli usr/bin/pixelsieve-decoder \
  usr/lib/pixelsieve/pixelsieve-imaging.so usr/share/applications/quillworks.image.single.desktop \
  usr/share/metainfo/quillworks.image.single.metainfo.xml usr/share/doc/pixelsieve/copyright \
  usr/share/doc/pixelsieve/LICENSE.gz usr/share/icons/hicolor/48x48/apps/quillworks.image.single.png; do
  grep -q " \./$want\$" <<<"$listing" || fail "$want is not in the package"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for want in libqt6widgets6 libvips42 libzip4 librsvg2-2 qt6-image-formats-plugins; do
  grep -q "$want" <<<"$depends" || fail "Depends lacks $want: $depends"
done

# A root of its own: dpkg's database there, the system's libraries from the host.
target="$work/root"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
: >"$target/var/lib/dpkg/status"
dpkg_in() { dpkg --root="$target" --force-depends --force-not-root --force-script-chrootless \
  --log=/dev/null "$@"; }
dpkg_in -i "$deb" >/dev/null 2>&1 || fail "dpkg -i failed"
[[ -x $target/usr/bin/pixelsieve-cli ]] || fail "pixelsieve-cli not installed"

# A docx with one PNG picture, converted to JPEG by the installed programs.
python3 - "$work/doc.docx" <<'PY'
import struct, sys, zipfile, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\0" + bytes([x * 8, 100, 200]) * 32 for x in range(32))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", "<document/>")
    z.writestr("word/media/image1.png", png)
PY
env -u PIXELSIEVE_IMAGING_MODULE "$target/usr/bin/pixelsieve-cli" -f jpeg "$work/doc.docx" \
  >"$work/cli.log" 2>&1 || { cat "$work/cli.log" >&2; fail "the installed CLI failed"; }
[[ -f $work/docmedia/image1.jpeg ]] || { cat "$work/cli.log" >&2; fail "no image1.jpeg written"; }
head -c 3 "$work/docmedia/image1.jpeg" | od -An -tx1 | grep -q "ff d8 ff" ||
  fail "image1.jpeg is not a JPEG"

dpkg_in -r pixelsieve >/dev/null || fail "dpkg -r failed"
left="$(cd "$target" && { find usr -type f 2>/dev/null || true; } | head -5)"
[[ -z $left ]] || fail "files left after removal: $left"
echo "debian package: built, installed, ran, removed ($(basename "$deb"))"
