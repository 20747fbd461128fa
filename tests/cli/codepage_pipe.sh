#!/usr/bin/env bash
# pixelsieve-cli.exe under Wine in a Japanese locale (code page 932), fed as Windows users feed
# it: cmd's "dir /b /s *.docx | pixelsieve-cli --files-from -", whose names come in code page
# 932 bytes, and the same bytes from a Linux pipe; a path that no code page reads is one line
# on standard error and exit 2, never an uncaught exception (exit 3).
# codepage_pipe.sh WINE_RUN PIXELSIEVE_CLI_EXE
set -euo pipefail
wine_run=$1
cli=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# Wine takes its code pages from the locale, and reads file names and arguments as UTF-8 only
# when the C library has that locale (scripts/windows/wine-prefix.sh makes it).
locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' ||
  fail "no ja_JP.UTF-8 locale: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 (scripts/windows/wine-prefix.sh)"
japanese=(env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$wine_run")
windows() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

mkdir "$dir/文書"
python3 - "$dir/文書/資料.docx" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", "<w/>")
    z.writestr("word/media/image1.png", b"not really a picture")
PY
expect_run() { # expect_run WHAT: the run over 資料.docx, its output folder, exit 0
  local what=$1 status=$2
  tr -d '\r' <"$dir/out" >"$dir/out.lf"
  ((status == 0)) || { cat "$dir/err" >&2; fail "$what: exit status $status"; }
  grep -qx '(1/1): 資料.docx' "$dir/out.lf" || { cat "$dir/out.lf" >&2; fail "$what: no heading"; }
  grep -qx '  -> 完了' "$dir/out.lf" || { cat "$dir/out.lf" >&2; fail "$what: not done"; }
  [[ -f $dir/文書/資料media/image1.png ]] || fail "$what: no output folder"
  rm -rf "$dir/文書/資料media"
  echo "ok: $what"
}

# What the test rests on: cmd writes the listing in code page 932 here.
"${japanese[@]}" cmd /c "dir /b /s $(windows "$dir/文書")\\*.docx" </dev/null >"$dir/listing" 2>/dev/null
grep -q $'\x8e\x91\x97\xbf' "$dir/listing" ||
  { od -c "$dir/listing" | head >&2; fail "cmd's listing is not in code page 932"; }

status=0
"${japanese[@]}" cmd /c "dir /b /s $(windows "$dir/文書")\\*.docx | $(windows "$cli") -q --files-from -" \
  </dev/null >"$dir/out" 2>"$dir/err" || status=$?
expect_run "dir /b /s piped by cmd" "$status"

status=0
printf '%s\r\n' "$(windows "$dir/文書/資料.docx")" | iconv -f UTF-8 -t CP932 |
  "${japanese[@]}" "$cli" -q --files-from - >"$dir/out" 2>"$dir/err" || status=$?
expect_run "code page 932 bytes through a pipe" "$status"

status=0
printf 'Z:\\x\x82\r\n' | "${japanese[@]}" "$cli" -q --files-from - >"$dir/out" 2>"$dir/err" || status=$?
tr -d '\r' <"$dir/err" >"$dir/err.lf"
((status == 2)) || { cat "$dir/err.lf" >&2; fail "an undecodable path: exit status $status, not 2"; }
[[ $(wc -l <"$dir/err.lf") == 1 ]] && grep -q 'line 1 of the list on standard input is neither UTF-8 nor in code page 932' "$dir/err.lf" ||
  { cat "$dir/err.lf" >&2; fail "an undecodable path: not the one line"; }
[[ ! -s $dir/out ]] || fail "an undecodable path: something on standard output"
echo "ok: an undecodable path is one line and exit 2"
