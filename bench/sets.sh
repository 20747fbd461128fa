# shellcheck shell=bash
# Sourced by the bench scripts: the document sets they share, made once under $work.

# make_synthetic_pdfs BENCH: the 200 synthetic PDFs in $work/pdf (deterministic, kept).
make_synthetic_pdfs() {
  if [[ ! -f "$work/pdf/.done" ]]; then
    rm -rf "$work/pdf" && /usr/bin/python3 "$1/make_synthetic_pdfs.py" "$work/pdf" 200 &&
      touch "$work/pdf/.done"
  fi
}

# make_conversion_set BENCH CORPUS: $work/convset, links to both corpora and the first 12
# synthetic PDFs (one with hundreds of images).
make_conversion_set() {
  local f conv="$work/convset"
  make_synthetic_pdfs "$1"
  [[ -f "$conv/.done" ]] && return 0
  rm -rf "$conv" && mkdir -p "$conv"
  for f in "$2"/pdf/*.pdf "$2"/pdf/*.ai "$2"/office/*.docx "$2"/office/*.xlsx \
    "$2"/office/*.pptx "$work"/pdf/synthetic_00[0-9].pdf "$work"/pdf/synthetic_01[01].pdf; do
    [[ -f "$f" ]] && ln -s "$f" "$conv/$(basename "$f")"
  done
  touch "$conv/.done"
}
