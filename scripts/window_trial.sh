#!/usr/bin/env bash
# Uses the desktop program as a person would, under a virtual X server with the accessibility
# bridge on: tools/window-trial/probe.py reads it through AT-SPI and drives it with xdotool
# (settings dialog, both choosers by their shortcuts, a run over two corpus documents, the last
# run's log, Ctrl+Q). scripts/window_trial.sh [build-dir] (default build); exits 1 on a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target pixelsieve >/dev/null

work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
# xdotool types ASCII into the chooser reliably; the documents keep their Japanese names.
mkdir -p "$work/appdata" "$work/input folder"
cp "$root/../shared/corpus/office/crafted_日本語の資料 (コピー).docx" \
  "$root/../shared/corpus/pdf/cmyk-jpeg.pdf" "$work/input folder/"
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
  sleep 0.1
done

export DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  APPDATA="$work/appdata"
# /usr/bin/python3: pyatspi is Debian's package, not in another interpreter's path.
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  "$1" >"$2/program.txt" 2>&1 &
  program=$!
  sleep 5
  status=0
  /usr/bin/python3 "$3" "$2/input folder" || status=1
  sleep 1
  if kill -0 "$program" 2>/dev/null; then
    echo "FAIL  Ctrl+Q left the program running"; kill "$program"; status=1
  else
    echo "ok    Ctrl+Q ended the program"
  fi
  exit $status
' trial "$build/app/pixelsieve" "$work" "$root/tools/window-trial/probe.py" 2> >(grep -v "fd limit" >&2)
status=$?
[[ -f "$work/appdata/Pixelsieve/settings.json" ]] && echo "ok    the settings file was written on quitting" \
  || { echo "FAIL  no settings file after quitting"; status=1; }
ls "$work/input folder"
exit $status
