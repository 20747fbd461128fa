#!/usr/bin/env bash
# Writes texts/ afresh: the notices of what components.tsv lists, from the Debian 12 packages
# whose sources the Windows libraries are built from (their copyright files), the licence
# texts those refer to, and the notice that comes with the prebuilt Windows libvips.
#   packaging/licenses/collect.sh     (after scripts/install-deps.sh and build-deps.sh)
# Then check.py tells whether the table, texts/ and a package agree.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cache=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
out=$here/texts

# notice file <- Debian binary package whose copyright file holds it
declare -A from_package=(
  [mupdf]=libmupdf-dev [freetype]=libfreetype6 [harfbuzz]=libharfbuzz0b
  [jbig2dec]=libjbig2dec0 [openjpeg]=libopenjp2-7 [mujs]=libmujs2 [zlib]=zlib1g
  [libzip]=libzip4 [libjpeg-turbo]=libjpeg62-turbo [nlohmann-json]=nlohmann-json3-dev
  [qtbase]=libqt6core6 [qtimageformats]=qt6-image-formats-plugins
  [qttranslations]=qt6-translations-l10n
[libvips]=libvips42 [glib]=libglib2.0-0
  [libffi]=libffi8 [cairo]=libcairo2 [pixman]=libpixman-1-0 [pango]=libpango-1.0-0
  [fribidi]=libfribidi0 [fontconfig]=libfontconfig1 [librsvg]=librsvg2-2 [libxml2]=libxml2
  [expat]=libexpat1 [libpng]=libpng16-16 [libtiff]=libtiff6 [libwebp]=libwebp7
  [libheif]=libheif1 [aom]=libaom3 [highway]=libhwy1 [lcms2]=liblcms2-2 [libexif]=libexif12
  [libimagequant]=libimagequant0 [cgif]=libcgif0 [libarchive]=libarchive13
  [libdeflate]=libdeflate0 [gcc-runtime]=gcc-mingw-w64-base [mingw-w64]=mingw-w64-common
)
# licence text <- /usr/share/common-licenses name
declare -A common=(
  [GPL-3.0]=GPL-3 [LGPL-2.1]=LGPL-2.1 [LGPL-3.0]=LGPL-3 [MPL-2.0]=MPL-2.0 [Apache-2.0]=Apache-2.0
)

rm -rf "$out"
mkdir -p "$out"
for name in "${!from_package[@]}"; do
  src=/usr/share/doc/${from_package[$name]}/copyright
  [[ -f $src ]] || { echo "collect.sh: $src is missing (install ${from_package[$name]})" >&2; exit 1; }
  cp "$src" "$out/$name.copyright.txt"
done
for name in "${!common[@]}"; do
  cp "/usr/share/common-licenses/${common[$name]}" "$out/$name.txt"
done
# MuPDF's own COPYING, which is also this program's LICENSE.
cp "$repo/LICENSE" "$out/AGPL-3.0.txt"
vips_notice=$cache/vips/README.sharp-libvips.md
[[ -f $vips_notice ]] || { echo "collect.sh: $vips_notice is missing (scripts/windows/build-deps.sh)" >&2; exit 1; }
cp "$vips_notice" "$out/sharp-libvips-README.md"
echo "collect.sh: $(find "$out" -type f | wc -l) files in $out"
