#!/usr/bin/env bash
# Builds the program and saves screenshots of its windows into docs/ under a virtual X server:
# welcome view dark and light, log view during a run, the window "前回のログ" after it, the drop
# area's highlight in both variants, about box, splash, settings dialog tabs, a transparent PDF
# logo extracted without and with pdf_keep_transparency, and runs started by the file chooser,
# the folder chooser and a drag (xdotool moves the pointer; the drop area is shown highlighted
# while the folder is held over it).
# scripts/screenshots.sh [build-dir] (default build). Installs Xvfb when it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends xvfb xdotool
fi
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target pixelsieve pixelsieve-screenshots pixelsieve-settings-screenshots \
  pixelsieve-start-screenshots pixelsieve-transparency-screenshot

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
  sleep 0.1
done

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/tools/screenshots/pixelsieve-screenshots" "$root/docs"
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/tools/screenshots/pixelsieve-settings-screenshots" "$root/docs"
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/tools/screenshots/pixelsieve-transparency-screenshot" "$root/docs"
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/tools/screenshots/pixelsieve-start-screenshots" "$root/docs" \
  "$root/../shared/corpus"
