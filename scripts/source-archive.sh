#!/usr/bin/env bash
# Writes the source of the checked-out commit as pixelsieve-<version>-source.tar.gz (and its
# SHA256SUMS line) into the folder given, default build/: what the licence offers with each
# release. scripts/source-archive.sh [FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"
version="$(sed -nE 's/^project\(Pixelsieve VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
[[ -n $version ]] || { echo "source-archive.sh: no version in CMakeLists.txt" >&2; exit 1; }
if [[ -n "$(git -C "$root" status --porcelain)" ]]; then
  echo "source-archive.sh: the tree has uncommitted changes; the archive holds HEAD only" >&2
fi
mkdir -p "$out"
name="pixelsieve-$version-source"
git -C "$root" archive --format=tar.gz --prefix="$name/" -o "$out/$name.tar.gz" HEAD
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "$out/$name.tar.gz"
