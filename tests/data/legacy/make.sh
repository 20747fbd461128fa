#!/bin/sh
# Remakes the binary Office documents of this folder from Office Open XML documents of the
# corpus, with LibreOffice (apt-get install libreoffice-core libreoffice-writer
# libreoffice-calc libreoffice-impress). CI uses the committed files and needs none of this.
# Usage: tests/data/legacy/make.sh [corpus folder, default ../shared/corpus beside the checkout]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus=${1:-$here/../../../../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A profile of its own, so that no user setting changes what LibreOffice writes.
export HOME="$work/home"
mkdir -p "$HOME"

convert() { # source in the corpus, name here, format
    cp "$corpus/office/$1" "$work/$2.${1##*.}"
    (cd "$work" && soffice --headless --convert-to "$3" "$2.${1##*.}" >/dev/null)
    cp "$work/$2.$3" "$here/$2.$3"
}

convert poi_VariousPictures.docx various doc # WMF, PNG, two EMF, JPEG
convert poi_WithDrawing.xlsx drawing xls     # the same pictures in another order
convert "oxsdk_Photo Album3.pptx" album ppt  # two PNG, and a GIF LibreOffice stores as PNG
