#!/usr/bin/env bash
# Makes the OpenDocument and Office variant fixtures beside this script from corpus documents
# with LibreOffice (needed here only; the tests read the committed results).
# tests/data/packages/make_fixtures.sh [corpus folder]   (default ../shared/corpus)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
corpus="${1:-$here/../../../../shared/corpus}/office"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
convert() { # source, target extension[:filter], output folder
  soffice "-env:UserInstallation=file://$profile" --headless --convert-to "$2" --outdir "$3" "$1" >/dev/null 2>&1
}
convert "$corpus/poi_WithGIF.docx" odt "$here"
convert "$corpus/poi_WithGIF.docx" ott "$here"
convert "$corpus/poi_WithDrawing.xlsx" ods "$here"
convert "$corpus/poi_WithDrawing.xlsx" ots "$here"
convert "$corpus/poi_bug65523.pptx" odp "$here"
convert "$corpus/poi_bug65523.pptx" otp "$here"
convert "$here/poi_bug65523.odp" odg:draw8 "$profile/draw"
mv "$profile/draw/poi_bug65523.odg" "$here/"
convert "$corpus/poi_VariousPictures.docx" epub "$here"
convert "$corpus/poi_WithGIF.docx" "docm:MS Word 2007 XML VBA" "$here"
convert "$corpus/poi_WithGIF.docx" "dotx:MS Word 2007 XML Template" "$here"
convert "$corpus/poi_WithDrawing.xlsx" "xlsm:Calc MS Excel 2007 VBA XML" "$here"
convert "$corpus/poi_WithDrawing.xlsx" "xltx:Calc MS Excel 2007 XML Template" "$here"
convert "$corpus/poi_bug65523.pptx" "pptm:Impress MS PowerPoint 2007 XML VBA" "$here"
convert "$corpus/poi_bug65523.pptx" "potx:Impress MS PowerPoint 2007 XML Template" "$here"
ls -l "$here"
