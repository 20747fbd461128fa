#!/usr/bin/env bash
# Installs the Debian 12 packages Pixelsieve needs: scripts/install-deps.sh [run|all]
# (default all). "run" is what building and running the programs need; "all" adds the tests,
# benchmarks and screenshot tools. Idempotent: asks apt only for what is missing.
set -euo pipefail
what="${1:-all}"

run_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # core libraries
  qt6-base-dev libvips-dev libzip-dev nlohmann-json3-dev
  # the PNG writer's deflate (also a vips dependency)
  libdeflate-dev
  libemf2svg-dev libwmf-dev fonts-urw-base35
  # the decoder helper draws SVG with librsvg and cairo itself
  librsvg2-dev libcairo2-dev
  # Qt's TGA reader (BMP is built in, ICO ships with qt6-base)
  qt6-image-formats-plugins
  # MuPDF ships static archives only; these are the libraries it was built against
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libopenjp2-7-dev
  libmujs-dev libgumbo-dev libjpeg-dev zlib1g-dev
  # desktop program: Japanese text and symbol glyphs
  fonts-noto-cjk fonts-noto-color-emoji
  # Qt's own dialogs (the file and folder choosers) in Japanese: qtbase_ja.qm
  qt6-translations-l10n
)

test_packages=(
  # the libFuzzer build of fuzz/ (clang only)
  clang libclang-rt-14-dev
  # scripts/screenshots.sh (xdotool drags onto the window) and scripts/draw_resources.py
  xvfb xdotool python3-pil
  # scripts/window_trial.sh: the window read through the accessibility tree (AT-SPI), under a
  # window manager that frames it (the saved geometry's corner is the frame's)
  python3-pyatspi at-spi2-core openbox
  # tests; the PNG writer's test reads its files back with libpng and Pillow (python3-pil)
  libgtest-dev libgmock-dev libpng-dev python3-pil
  # tests/tools/make_pdf_reference.py: PyMuPDF 1.21.1, the PDF corpus reference
  python3-fitz
  # benchmarks (bench/run_benchmarks.sh): the tools compared against, time and taskset
  poppler-utils mupdf-tools imagemagick unzip time util-linux bc
  # tests/cli/memcheck_exit.sh
  valgrind
  # docs/scale.md's tested example: GNU parallel over slices of a document list
  parallel
  # scripts/package-deb.sh and its test: the package checked and its metainfo validated
  lintian appstream file
)

case "$what" in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
