#!/usr/bin/env bash
# Runs the example of docs/scale.md over copies of the corpus:
# scale_example.sh PIXELSIEVE_CLI CORPUS_DIR DOCS_SCALE_MD
set -euo pipefail
cli="$(realpath "$1")" corpus="$2" page="$(realpath "$3")"

if ! command -v parallel >/dev/null; then
  echo "GNU parallel is missing: install the Debian package 'parallel' (scripts/install-deps.sh)" >&2
  exit 1
fi
if ! parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
  echo "'parallel' is not GNU parallel (moreutils'?): install the Debian package 'parallel'" >&2
  exit 1
fi
[ -d "$corpus/office" ] && [ -d "$corpus/pdf" ] || { echo "no corpus at $corpus" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/documents/事務 書類" "$work/documents/pdf"
cp "$corpus"/office/*.* "$work/documents/事務 書類/"
cp "$corpus"/pdf/*.* "$work/documents/pdf/"
# Two documents of one output folder, which a slice must not part; with the corpus of today
# a cut by count alone would part them.
cp "$corpus/pdf/cmyk-jpeg.pdf" "$work/documents/pdf/jbig2_file_header.ai"

example="$(sed -n '/<!-- example: begin -->/,/<!-- example: end -->/p' "$page" | sed '/^<!--/d; /^```/d')"
[ -n "$example" ] || { echo "no example between the markers in $page" >&2; exit 1; }

cd "$work"
export PIXELSIEVE_CLI="$cli"
bash -euo pipefail -c "$example"
# The example ran what it says: four slices, each with its summary.
for i in 1 2 3 4; do
  [ -s "slice.$i.txt" ] && [ -s "slice.$i.jsonl" ] || { echo "slice $i missing" >&2; exit 1; }
done
# No output folder (folder and stem) is named in two slices.
parted="$(for f in slice.*.txt; do sed 's/\.[^./]*$//' "$f" | sort -u; done | sort | uniq -d)"
[ -z "$parted" ] || { echo "slices part the documents of: $parted" >&2; exit 1; }
