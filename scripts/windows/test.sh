#!/usr/bin/env bash
# Tests the Windows x64 build under Wine:
#   scripts/windows/test.sh [ctest] [cli] [gui] [installer]     (default: all four)
#  ctest      the cross-built suites, run by CTest under Wine against ../shared/corpus
#  cli        pixelsieve-cli.exe over the corpus (office/, pdf/; as found and as PNG), its
#             output compared line by line with the Linux CLI's; platform differences listed
#  gui        the packaged pixelsieve.exe in Xvfb, its window found by its title and shot to
#             docs/windows-welcome.png
#  installer  Pixelsieve-<version>-setup.exe /S into the prefix, the installed program started
#             once, then uninstalled
# Builds first (scripts/windows/build.sh). The Wine prefix is its own, $PIXELSIEVE_WINDOWS_PREFIX
# (default build-windows/wine-prefix), so its wineserver can be stopped without touching
# another user's. Exits non-zero when a part fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
export PIXELSIEVE_WINDOWS_CACHE=${PIXELSIEVE_WINDOWS_CACHE:-$HOME/.cache/pixelsieve-windows}
BUILD=${PIXELSIEVE_WINDOWS_BUILD:-$repo/build-windows}
export PIXELSIEVE_WINDOWS_BUILD=$BUILD
JOBS=${PIXELSIEVE_WINDOWS_JOBS:-$(nproc)}
CORPUS=${PIXELSIEVE_CORPUS_DIR:-$repo/../shared/corpus}
CORPUS=$(cd "$CORPUS" && pwd)
LINUX_CLI=${PIXELSIEVE_LINUX_CLI:-}
TITLE="Pixelsieve v6.0.2"
# How long a started program may take to show its window (a loaded 2-core machine is slow).
WINDOW_WAIT=${PIXELSIEVE_WINDOW_WAIT:-120}

parts=("$@")
((${#parts[@]})) || parts=(ctest cli gui installer)
for p in "${parts[@]}"; do
  case $p in
    ctest | cli | gui | installer) ;;
    *) echo "usage: $0 [ctest] [cli] [gui] [installer]" >&2; exit 2 ;;
  esac
done

say() { printf '[windows-test %(%H:%M:%S)T] %s\n' -1 "$*"; }
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN{printf "%.0fs", b-a}'; }

bash "$here/build.sh"

export WINEPREFIX=${PIXELSIEVE_WINDOWS_PREFIX:-$BUILD/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
bash "$here/wine-prefix.sh" --no-check "$WINEPREFIX" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pixelsieve-windows-test.XXXXXX")
xvfb_pid=
window_id=
window_pid=
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# One server for the whole run: a test then starts in a fraction of a second, not in three.
# Both with their output away from any pipe (see scripts/windows/wine-prefix.sh).
# The desktop process wineboot starts keeps the display it found: windows of programs started
# later go to that display or, when there was none, to none at all. So the server is started
# again once the parts with windows have their Xvfb.
start_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine wineboot </dev/null >/dev/null 2>&1 || true
}
start_wine

results=()
status=0
record() { # record PART ok|FAILED TEXT
  results+=("$1: $2 - $3")
  [[ $2 == ok ]] || status=1
}

# --- ctest ---------------------------------------------------------------------------------
run_ctest() {
  local t log summary
  t=$(date +%s.%N)
  log=$BUILD/ctest-wine.log
  say "ctest under Wine ($JOBS at once), log $log"
  # CTest's output goes to a file: services Wine starts would hold a pipe open.
  (cd "$BUILD" && ctest --parallel "$JOBS" --timeout 900 --output-on-failure \
    --repeat until-pass:2) >"$log" 2>&1 </dev/null || true
  sed -n '/tests passed,/,$p' "$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -z $summary ]]; then
    record ctest FAILED "no CTest summary (see $log)"
  elif [[ $summary == *" 0 tests failed"* ]]; then
    record ctest ok "$summary in $(since "$t")"
  else
    record ctest FAILED "$summary in $(since "$t")"
  fi
}

# --- cli -----------------------------------------------------------------------------------
# Both CLIs over copies of the corpus at the same place under work/, from the same folder, so
# that their lines can be compared as they are. The listing of what they wrote (relative path
# and pixel size) is compared the same way.
listing() { # listing DIR: "path WxH" of every file under DIR, sorted
  (cd "$1" && find . -type f -print0 | sort -z | while IFS= read -r -d '' f; do
    printf '%s %s\n' "${f#./}" "$(identify -format '%wx%h\n' "$f" 2>/dev/null | head -n 1 || true)"
  done)
}
run_cli_once() { # run_cli_once linux|windows FORMAT
  local side=$1 format=$2 dir=$work/cli/$1-$2 rc=0
  rm -rf "$work/cli/run" && mkdir -p "$work/cli/run" "$dir"
  cp -r "$CORPUS/office" "$CORPUS/pdf" "$work/cli/run/"
  mkdir -p "$work/cli/run/out"
  if [[ $side == linux ]]; then
    (cd "$work/cli/run" && "$LINUX_CLI" -q -f "$format" -o out office pdf) \
      >"$dir/stdout" 2>"$dir/stderr" </dev/null || rc=$?
  else
    (cd "$work/cli/run" && wine "$BUILD/package/pixelsieve-cli.exe" -q -f "$format" -o out office pdf) \
      >"$dir/stdout.crlf" 2>"$dir/stderr" </dev/null || rc=$?
    tr -d '\r' <"$dir/stdout.crlf" >"$dir/stdout"
  fi
  echo "$rc" >"$dir/exit"
  listing "$work/cli/run/out" >"$dir/files"
}
# Why a line may differ on Windows; the first pattern a line matches names its reason. A fault
# or an unexplained line fails the part.
explain() {
  local line=$1
  case $line in
    # Windows refuses to delete a file that is still open: a fault to fix, not a difference.
    *"Sharing violation"* | *"being used by another process"*)
      echo "fault: a file still open when it is deleted" ;;
    *"cannot put the converted file in place: Permission denied"*)
      echo "fault: a file still open when it is replaced" ;;
    *.emf* | *.wmf* | *EMF* | *WMF* | *metafile* | *メタファイル*)
      echo "metafile: drawn by GDI+ in the Windows helper instead of libemf2svg/libwmf" ;;
    *.svg* | *SVG*) echo "SVG: drawn by libvips' svgload in the Windows helper instead of librsvg" ;;
    *) echo "unexplained" ;;
  esac
}
compare() { # compare WHAT LINUX WINDOWS: counts and the explained differences
  local what=$1 a=$2 b=$3 same total diff unexplained=0 line
  same=$(diff --unchanged-line-format='=%L' --old-line-format='' --new-line-format='' "$a" "$b" | wc -l || true)
  total=$(($(wc -l <"$a") > $(wc -l <"$b") ? $(wc -l <"$a") : $(wc -l <"$b")))
  diff=$(diff --unchanged-line-format='' --old-line-format='linux:   %L' --new-line-format='windows: %L' "$a" "$b" || true)
  say "cli $what: $same identical lines, $((total - same)) different (of $total)"
  if [[ -n $diff ]]; then
    while IFS= read -r line; do
      local why
      why=$(explain "$line")
      [[ $why == unexplained || $why == fault:* ]] && unexplained=$((unexplained + 1))
      printf '    %s    [%s]\n' "$line" "$why"
    done <<<"$diff"
  fi
  return "$unexplained"
}
run_cli() {
  local t format bad=0 n
  t=$(date +%s.%N)
  if [[ -z $LINUX_CLI ]]; then
    if [[ -x $repo/build/cli/pixelsieve-cli ]]; then
      LINUX_CLI=$repo/build/cli/pixelsieve-cli
    else
      say "building the Linux CLI in $repo/build"
      cmake -S "$repo" -B "$repo/build" -G Ninja >/dev/null
      cmake --build "$repo/build" --parallel "$JOBS" --target pixelsieve-cli pixelsieve-decoder >/dev/null
      LINUX_CLI=$repo/build/cli/pixelsieve-cli
    fi
  fi
  for format in none png; do
    run_cli_once linux "$format"
    run_cli_once windows "$format"
    local l=$work/cli/linux-$format w=$work/cli/windows-$format
    say "cli -f $format: exit linux $(<"$l/exit"), windows $(<"$w/exit")"
    compare "-f $format, printed lines" "$l/stdout" "$w/stdout" || bad=$((bad + $?))
    compare "-f $format, written files" "$l/files" "$w/files" || bad=$((bad + $?))
    mkdir -p "$BUILD/cli-compare"
    cp -r "$l" "$w" "$BUILD/cli-compare/"
  done
  n=$(find "$CORPUS/office" "$CORPUS/pdf" -maxdepth 1 -type f \( -iname '*.doc?' -o -iname '*.xls?' \
    -o -iname '*.ppt?' -o -iname '*.pdf' -o -iname '*.ai' \) | wc -l)
  if ((bad)); then
    record cli FAILED "$bad faults or unexplained differences over $n documents ($BUILD/cli-compare) in $(since "$t")"
  else
    record cli ok "every difference over $n documents explained ($BUILD/cli-compare) in $(since "$t")"
  fi
}

# --- gui -----------------------------------------------------------------------------------
start_xvfb() {
  [[ -n $xvfb_pid ]] && return 0
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      if [[ -e /tmp/.X11-unix/X$n ]]; then
        start_wine
        return 0
      fi
      sleep 0.1
    done
  done
  return 1
}
# find_window SECONDS: the X window id of the program's main window, or nothing.
find_window() {
  local id i
  for ((i = 0; i < $1 * 2; i++)); do
    id=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}
# report_no_window PART PID LOG: what the program and the screen showed when no window came, in
# lines CI keeps; the screen and the program's output are kept in the build folder.
report_no_window() {
  local part=$1 pid=$2 log=$3 shot=$BUILD/$1-no-window.png names rc=0
  if kill -0 "$pid" 2>/dev/null; then
    say "$part: the program was still running after the wait"
  else
    wait "$pid" 2>/dev/null || rc=$?
    say "$part: the program had ended, exit status $rc"
  fi
  names=$(xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do
    xdotool getwindowname "$w" 2>/dev/null || true
  done | sort | uniq -c | sed 's/^ *//' | head -n 12 | paste -sd ';' - || true)
  say "$part: visible windows: ${names:-none}"
  say "$part: Windows processes: $(pgrep -a -f '[.]exe' 2>/dev/null | awk '{print $2}' |
    sed 's|.*[\\/]||' | sort | uniq -c | sed 's/^ *//' | paste -sd ';' - || true)"
  if import -window root "$shot" 2>/dev/null; then say "$part: the screen: $shot"; fi
  cp "$log" "$BUILD/$part.log" 2>/dev/null || true
  say "$part: the program's output ($BUILD/$part.log), last lines:"
  tail -n 15 "$log" | tr -d '\r' | while IFS= read -r line; do say "$part:   $line"; done
}
# Qt's GDI font engine crashes on Japanese fallback glyphs under Wine; DirectWrite draws them.
QT_WINDOWS_PLATFORM="windows:fontengine=directwrite"
# open_window PART EXE: EXE started under Wine in Xvfb, and its main window waited for; sets
# window_id and window_pid. Returns 2 without a display; 1 when no window came, after saying
# what was seen instead and stopping the program.
open_window() {
  local part=$1 exe=$2 log=$work/$1.log
  start_xvfb || return 2
  QT_QPA_PLATFORM=$QT_WINDOWS_PLATFORM wine "$exe" -platform "$QT_WINDOWS_PLATFORM" \
    </dev/null >"$log" 2>&1 &
  window_pid=$!
  if ! window_id=$(find_window "$WINDOW_WAIT"); then
    report_no_window "$part" "$window_pid" "$log"
    kill "$window_pid" 2>/dev/null || true
    return 1
  fi
}
# close_window: the window open_window found closed, and its program ended.
close_window() {
  xdotool windowclose "$window_id" 2>/dev/null || true
  sleep 2
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
}
run_gui() {
  local t shot=$repo/docs/windows-welcome.png rc=0
  t=$(date +%s.%N)
  # The package folder alone: its own DLLs and plugins, no WINEPATH.
  open_window gui "$BUILD/package/pixelsieve.exe" || rc=$?
  if ((rc == 2)); then
    record gui FAILED "no Xvfb display"
    return
  elif ((rc)); then
    record gui FAILED "no window titled \"$TITLE\" within $WINDOW_WAIT s"
    return
  fi
  say "gui: window $window_id shown $(since "$t") after the start"
  # The splash screen goes and the welcome view paints.
  sleep 4
  import -window "$window_id" "$shot"
  say "gui: window $window_id, screenshot $shot ($(identify -format '%wx%h' "$shot"))"
  close_window
  record gui ok "window found in Xvfb, $shot in $(since "$t")"
}

# --- installer -----------------------------------------------------------------------------
run_installer() {
  local t setup dir unix_dir
  t=$(date +%s.%N)
  setup=$(find "$BUILD" -maxdepth 1 -name 'Pixelsieve-*-setup.exe' | sort | tail -n 1)
  [[ -n $setup ]] || { record installer FAILED "no installer in $BUILD"; return; }
  if ! wine "$setup" /S </dev/null >"$work/setup.log" 2>&1; then
    record installer FAILED "$setup /S failed"
    return
  fi
  dir=$(wine cmd /c 'echo %LOCALAPPDATA%\Programs\Pixelsieve' 2>/dev/null | tr -d '\r')
  unix_dir=$(winepath -u "$dir" 2>/dev/null)
  if [[ ! -f $unix_dir/pixelsieve.exe || ! -f $unix_dir/uninstall.exe ]]; then
    record installer FAILED "nothing installed in $dir"
    return
  fi
  local links
  links=$(find "$WINEPREFIX/drive_c/users" -path '*Start Menu*' -name 'Pixelsieve*.lnk' | wc -l)
  say "installer: installed into $dir ($(du -sh "$unix_dir" | cut -f1)), $links Start-menu entries"
  local rc=0
  open_window installer "$unix_dir/pixelsieve.exe" || rc=$?
  if ((rc == 2)); then
    record installer FAILED "no Xvfb display"
    return
  elif ((rc)); then
    record installer FAILED "the installed program showed no window within $WINDOW_WAIT s"
    return
  fi
  close_window
  wine "$unix_dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
  # The uninstaller copies itself away and returns at once; its copy removes the folder.
  for _ in $(seq 20); do [[ -e $unix_dir/pixelsieve.exe ]] || break; sleep 0.5; done
  if [[ -e $unix_dir/pixelsieve.exe ]]; then
    record installer FAILED "installed and started, but the uninstaller left $dir"
  elif ((links < 1)); then
    record installer FAILED "installed without a Start-menu entry"
  else
    record installer ok "installed per user ($(du -h "$setup" | cut -f1) installer), started, uninstalled in $(since "$t")"
  fi
}

for p in "${parts[@]}"; do
  case $p in
    ctest) run_ctest ;;
    cli) run_cli ;;
    gui) run_gui ;;
    installer) run_installer ;;
  esac
done
for r in "${results[@]}"; do say "$r"; done
exit "$status"
