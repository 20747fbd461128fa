#!/usr/bin/env bash
# Uses the desktop program as a person would, under a virtual X server with the accessibility
# bridge on and, when openbox is installed, a window manager that frames the window:
# - ten starts and quits end where they began, and a geometry saved off the screen comes back on it;
# - tools/window-trial/probe.py reads the program through AT-SPI and drives it with xdotool
#   (settings dialog, both choosers by their shortcuts, a run over two corpus documents and a
#   damaged one, the last run's line on the welcome view, the last run's log with its failure
#   line in the error colour, Ctrl+Q).
# scripts/window_trial.sh [build-dir] (default build); exits 1 on a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
# The window's title holds the project version of the root CMakeLists.txt.
version="$(sed -n 's/^project(Pixelsieve VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[[ -n "$version" ]] || { echo "no project version in $root/CMakeLists.txt" >&2; exit 1; }
title="Pixelsieve v$version"
cmake --build "$build" --target pixelsieve >/dev/null

work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=
trap 'kill $wm_pid "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
# xdotool types ASCII into the chooser reliably; the documents keep their Japanese names.
mkdir -p "$work/appdata" "$work/input folder"
cp "$root/../shared/corpus/office/crafted_日本語の資料 (コピー).docx" \
  "$root/../shared/corpus/pdf/cmyk-jpeg.pdf" "$work/input folder/"
printf 'not a ZIP package' >"$work/input folder/壊れた文書.docx"
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
  sleep 0.1
done

export DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 1
  echo "ok    openbox frames the windows"
else
  echo "note  no window manager (openbox): the frame's corner is not tested"
fi
status=0

# One start and quit of the program with its settings in $1; prints the geometry it saved.
start_and_quit() {
  APPDATA="$1" "$build/app/pixelsieve" >/dev/null 2>&1 &
  local program=$! id=
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^${title//./\\.}\$" 2>/dev/null | head -1) || true
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && break
    sleep 0.1
  done
  sleep 1 # the window is placed again once its frame is known
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  kill "$program" 2>/dev/null || true
  sed -n 's/.*"window_geometry": "\([^"]*\)".*/\1/p' "$1/Pixelsieve/settings.json" 2>/dev/null
}

mkdir -p "$work/cycles/Pixelsieve"
printf '{"window_geometry": "700x500+200+120"}' >"$work/cycles/Pixelsieve/settings.json"
seen=()
for _ in $(seq 10); do
  seen+=("$(start_and_quit "$work/cycles")")
done
if [[ "${seen[9]}" == "700x500+200+120" && "$(printf '%s\n' "${seen[@]}" | sort -u)" == "700x500+200+120" ]]; then
  echo "ok    ten starts and quits end where they began: 700x500+200+120"
else
  echo "FAIL  ten starts and quits moved the window: ${seen[*]}"
  status=1
fi
printf '{"window_geometry": "700x500+3000+2000"}' >"$work/cycles/Pixelsieve/settings.json"
back="$(start_and_quit "$work/cycles")"
if [[ "$back" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
  ((BASH_REMATCH[1] + BASH_REMATCH[3] <= 1280 && BASH_REMATCH[2] + BASH_REMATCH[4] <= 800)); then
  echo "ok    a geometry off the screen comes back on it: 700x500+3000+2000 -> $back"
else
  echo "FAIL  a geometry off the screen stayed off it: 700x500+3000+2000 -> $back"
  status=1
fi

export APPDATA="$work/appdata"
# /usr/bin/python3: pyatspi is Debian's package, not in another interpreter's path.
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  "$1" >"$2/program.txt" 2>&1 &
  program=$!
  sleep 5
  status=0
  /usr/bin/python3 "$3" "$2/input folder" "$4" || status=1
  sleep 1
  if kill -0 "$program" 2>/dev/null; then
    echo "FAIL  Ctrl+Q left the program running"; kill "$program"; status=1
  else
    echo "ok    Ctrl+Q ended the program"
  fi
  exit $status
' trial "$build/app/pixelsieve" "$work" "$root/tools/window-trial/probe.py" "$title" 2> >(grep -v "fd limit" >&2) || status=1
[[ -f "$work/appdata/Pixelsieve/settings.json" ]] && echo "ok    the settings file was written on quitting" \
  || { echo "FAIL  no settings file after quitting"; status=1; }
ls "$work/input folder"
exit $status
