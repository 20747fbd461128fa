#!/usr/bin/env bash
# pixelsieve-cli over a file that no decoder knows, which Qt's reader probes with all its image
# plugins, under valgrind's memcheck: the run worker reads through Qt and ends before the
# process does, and the exit must still free nothing twice (a heap corruption that a
# sanitizer build can't see: Qt is not instrumented).
# memcheck_exit.sh PIXELSIEVE_CLI
set -euo pipefail
cli="$1"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing: bash scripts/install-deps.sh installs it" >&2
  exit 1
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/doc.docx" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", "<w/>")
    z.writestr("word/media/zeros.bin", bytes(1024))
PY
valgrind -q --error-exitcode=99 --leak-check=no "$cli" -f png "$dir/doc.docx" >"$dir/out.txt"
grep -q "画像変換失敗: zeros.bin" "$dir/out.txt"
grep -q "完了" "$dir/out.txt"
