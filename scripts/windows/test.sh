#!/usr/bin/env bash
# Tests the Windows x64 build under Wine:
#   scripts/windows/test.sh [ctest] [cli] [gui] [installer]     (default: all four)
#  ctest      the cross-built suites, run by CTest under Wine against ../shared/corpus
#  cli        pixelsieve-cli.exe over the corpus (office/, pdf/; as found and as PNG), its
#             output compared line by line with the Linux CLI's; platform differences listed
#  gui        the packaged pixelsieve.exe started as a user starts it (no argument, no variable)
#             in Xvfb, its window found by its title and shot to build-windows/windows-welcome.png
#             (docs/windows-welcome.png is that picture, copied by hand), then closed by Ctrl+Q
#  installer  Pixelsieve-<version>-setup.exe /S into a folder that holds the user's own files,
#             the entry in the installed programs, the programs' resources and Qt's Japanese
#             texts; the program started by its Start-menu entry; install and uninstall refused
#             while it runs (silent, and by hand with its message, kept as
#             build-windows/installer-refusal.png); uninstalled (the user's files stay, byte for
#             byte); a second copy elsewhere replaces the first; by hand into a folder with
#             other files it asks first, and its finish page starts the program
# Builds first (scripts/windows/build.sh). The Wine prefix is its own, $PIXELSIEVE_WINDOWS_PREFIX
# (default build-windows/wine-prefix), so its wineserver can be stopped without touching
# another user's; its Xvfb display is one no other run holds. Nothing is written outside the
# build folder: Wine's menu builder is off and what Wine would write for the desktop goes to
# the run's own folders, which are checked to stay empty. Exits non-zero when a part fails.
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
VERSION=$(sed -n 's/^project(Pixelsieve VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
TITLE="Pixelsieve v$VERSION"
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

work=$(mktemp -d "${TMPDIR:-/tmp}/pixelsieve-windows-test.XXXXXX")
export WINEPREFIX=${PIXELSIEVE_WINDOWS_PREFIX:-$BUILD/wine-prefix}
export WINEDEBUG=-all
# No menu builder: for every shortcut the installer makes it wrote .desktop files and icons
# into the home folder. Where Wine would write such files anyway, it writes into work/, and
# the run fails when anything lands there.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
xvfb_pid=
window_id=
window_pid=
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$here/wine-prefix.sh" --no-check "$WINEPREFIX" >/dev/null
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
  elif [[ $summary == *" 0 tests failed"* ]] && grep -qE 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$log"; then
    # Retried to tell flaky from broken; a test that needs the second try still fails.
    record ctest FAILED "$summary, but $(grep -cE 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$log") passed only on the second try (see $log)"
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
# start_xvfb: an Xvfb display of this run's own. Xvfb writes its number to -displayfd only once
# the display's lock is its own; when another run took the same number a moment earlier it
# exits instead, and the next number is tried.
start_xvfb() {
  [[ -n $xvfb_pid ]] && return 0
  local n ready=$work/xvfb-display
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    : >"$ready"
    Xvfb ":$n" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$ready" </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      if [[ -s $ready ]]; then
        export DISPLAY=":$n"
        start_wine
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  return 1
}
# alive PID: the process runs (a zombie has ended).
alive() { [[ -n $1 && -e /proc/$1 ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
# prefix_pids NAME: the processes of this run's prefix whose command line holds NAME.
prefix_pids() {
  local pid
  for pid in $(pgrep -f -- "$1" 2>/dev/null || true); do
    alive "$pid" && tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      echo "$pid"
  done
  return 0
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
  if alive "$pid"; then
    say "$part: the program was still running after the wait"
  elif [[ -n $pid ]]; then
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
  tail -n 15 "$log" 2>/dev/null | tr -d '\r' | while IFS= read -r line; do say "$part:   $line"; done
}
# Wine hands a Windows program a Qt variable only as WINE<name> (see cmake/windows/wine-run.sh):
# without these two the program sees no Qt variable at all, as on a user's machine.
user_env=(env -u WINEQT_QPA_PLATFORM -u WINEQT_QPA_FONTDIR)
# wait_window: window_id and window_pid once the program's main window is up (window_pid found
# by NAME where the program was not started as a child of this script). Returns 1 when no
# window came, after saying what was seen instead and stopping the program.
wait_window() { # wait_window PART NAME LOG
  if ! window_id=$(find_window "$WINDOW_WAIT"); then
    [[ -n $window_pid ]] || window_pid=$(prefix_pids "$2" | head -n 1)
    report_no_window "$1" "$window_pid" "$3"
    [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
    window_pid=
    return 1
  fi
  [[ -n $window_pid ]] || window_pid=$(prefix_pids "$2" | head -n 1)
}
# open_window PART EXE: EXE (a Unix path) started as its Start-menu entry starts it: from its
# own folder, without arguments or variables; then its window waited for. Returns 2 without a
# display; 1 when no window came.
open_window() {
  local part=$1 exe=$2 log=$work/$1.log
  start_xvfb || return 2
  (cd "$(dirname "$exe")" && exec "${user_env[@]}" wine "$exe") </dev/null >"$log" 2>&1 &
  window_pid=$!
  wait_window "$part" "$(basename "$exe")" "$log"
}
# open_shortcut PART LNK: the program started through its Start-menu shortcut (a Unix path),
# as the shell starts one; then its window waited for, as open_window does.
open_shortcut() {
  local part=$1 lnk=$2 log=$work/$1.log
  start_xvfb || return 2
  "${user_env[@]}" wine start /unix "$lnk" </dev/null >"$log" 2>&1 || true
  window_pid=
  wait_window "$part" pixelsieve.exe "$log"
}
# close_window: the program quits as a user quits it, by Ctrl+Q in its window. True when it
# ended within 30 s; otherwise it is killed.
close_window() {
  local i
  xdotool windowfocus --sync "$window_id" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q 2>/dev/null || true
  for ((i = 0; i < 60; i++)); do
    alive "$window_pid" || break
    sleep 0.5
  done
  if alive "$window_pid"; then
    kill "$window_pid" 2>/dev/null || true
    window_pid=
    return 1
  fi
  wait "$window_pid" 2>/dev/null || true
  window_pid=
}
run_gui() {
  local t shot=$BUILD/windows-welcome.png rc=0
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
  if ! close_window; then
    record gui FAILED "the window came, but Ctrl+Q did not end the program within 30 s"
    return
  fi
  record gui ok "started as from the Start menu, window found in Xvfb, $shot, closed by Ctrl+Q in $(since "$t")"
}

# --- installer -----------------------------------------------------------------------------
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pixelsieve'
# reg_value KEY NAME: the value's text (a DWORD as 0x...), or nothing. Read from reg export's
# UTF-16 file: reg query prints through the ANSI code page, which has no Japanese.
reg_value() {
  local file=$work/reg-value.reg
  rm -f "$file"
  wine reg export "$1" "$(winepath -w "$file")" /y </dev/null >/dev/null 2>&1 || return 0
  python3 -c '
import re, sys
for line in open(sys.argv[1], encoding="utf-16").read().splitlines():
    name, _, value = line.partition("=")
    if name == "\"%s\"" % sys.argv[2]:
        if value.startswith("dword:"):
            print("0x" + value[6:])
        elif value.startswith("\""):
            print(re.sub(r"\\(.)", r"\1", value[1:-1]))
' "$file" "$2"
}
# package_files: the package's files, relative, one a line.
package_files() { (cd "$BUILD/package" && find . -type f | sed 's|^\./||' | sort); }
# file_sums DIR: "sum  path" of every file under DIR.
file_sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
# make_user_files DIR: files of the user's own of each kind the package has, in DIR: a
# program, a library, one in resources/ and one in platforms/ (folders the package also uses).
make_user_files() {
  mkdir -p "$1/resources" "$1/platforms"
  head -c 40000 /dev/urandom >"$1/my-tool.exe"
  head -c 30000 /dev/urandom >"$1/my-library.dll"
  printf 'メモ: 自分のファイル\r\n' >"$1/resources/メモ.txt"
  head -c 20000 /dev/urandom >"$1/platforms/my-plugin.dll"
}
# silent_install [FOLDER]: setup.exe /S (into FOLDER), its exit status.
silent_install() {
  local rc=0
  if [[ -n ${1:-} ]]; then
    LC_ALL=C.UTF-8 wine "$setup" /S "/D=$1" </dev/null >>"$work/setup.log" 2>&1 || rc=$?
  else
    wine "$setup" /S </dev/null >>"$work/setup.log" 2>&1 || rc=$?
  fi
  return "$rc"
}
# silent_uninstall UNIX_DIR [in-place]: its uninstaller /S, waited for; "in-place" runs it from
# its folder (_?=), which gives its exit status. The usual way copies itself away first and
# returns at once: then the wait is for the folder's programs to go.
silent_uninstall() {
  local unix=$1 windows rc=0
  windows=$(winepath -w "$unix" 2>/dev/null)
  if [[ ${2:-} == in-place ]]; then
    LC_ALL=C.UTF-8 wine "$unix/uninstall.exe" /S "_?=$windows" </dev/null >/dev/null 2>&1 || rc=$?
    return "$rc"
  fi
  wine "$unix/uninstall.exe" /S </dev/null >/dev/null 2>&1 || rc=$?
  for _ in $(seq 40); do [[ -e $unix/uninstall.exe ]] || break; sleep 0.5; done
  return "$rc"
}
# check_installed UNIX_DIR WINDOWS_DIR: faults of an installation there, one a line: a package
# file missing or different, the entry in the installed programs, the Start-menu shortcut.
check_installed() {
  local unix=$1 windows=$2 f value lnk info
  while IFS= read -r f; do
    cmp -s "$BUILD/package/$f" "$unix/$f" || echo "installed $f differs from the package's or is missing"
  done < <(package_files)
  [[ -f $unix/uninstall.exe ]] || echo "no uninstall.exe"
  value=$(reg_value "$UNINSTALL_KEY" InstallLocation)
  [[ $value == "$windows" ]] || echo "the entry's InstallLocation is \"$value\", not \"$windows\""
  value=$(reg_value "$UNINSTALL_KEY" DisplayVersion)
  [[ $value == "$VERSION" ]] || echo "the entry's DisplayVersion is \"$value\", not $VERSION"
  value=$(reg_value "$UNINSTALL_KEY" Publisher)
  [[ -n $value ]] || echo "the entry names no Publisher"
  value=$(reg_value "$UNINSTALL_KEY" EstimatedSize)
  (($(printf '%d' "${value:-0}") * 1024 >= $(du -sb "$BUILD/package" | cut -f1) * 9 / 10)) ||
    echo "the entry's EstimatedSize ${value:-(none)} KiB is not the package's size"
  value=$(reg_value "$UNINSTALL_KEY" DisplayIcon)
  [[ ${value%,0} == "$windows\\pixelsieve.exe" ]] || echo "the entry's DisplayIcon is \"$value\""
  value=$(reg_value "$UNINSTALL_KEY" UninstallString)
  [[ $value == "\"$windows\\uninstall.exe\"" ]] || echo "the entry's UninstallString is \"$value\""
  lnk=$(start_menu_shortcut)
  if [[ -z $lnk ]]; then
    echo "no Start-menu shortcut"
  else
    info=$(python3 "$here/checks/shortcut.py" "$lnk" 2>&1) || echo "shortcut: $info"
    # Wine keeps the target in the ANSI code page only: the working folder names the copy.
    grep -qxF "working folder: $windows" <<<"$info" || echo "the shortcut's $(grep '^working' <<<"$info")"
    grep -qx 'target: .*\\pixelsieve\.exe' <<<"$info" || echo "the shortcut's $(grep '^target' <<<"$info")"
    grep -qx 'arguments: (none)' <<<"$info" || echo "the shortcut's $(grep '^arguments' <<<"$info")"
  fi
}
start_menu_shortcut() {
  find "$WINEPREFIX/drive_c/users" -path '*Start Menu*' -name 'Pixelsieve.lnk' 2>/dev/null | head -n 1
}
# check_removed UNIX_DIR SUMS: faults after an uninstall (or a replacement) there: a package
# file or the uninstaller left, or the user's files (SUMS, from file_sums) not as they were.
check_removed() {
  local unix=$1 sums=$2 f
  while IFS= read -r f; do
    [[ -e $unix/$f ]] && echo "$f left behind"
  done < <(package_files)
  [[ -e $unix/uninstall.exe ]] && echo "uninstall.exe left behind"
  if [[ -s $sums ]]; then
    diff <(cat "$sums") <(file_sums "$unix" 2>/dev/null) >/dev/null ||
      echo "the user's files are not as they were: $(diff <(cat "$sums") <(file_sums "$unix" 2>/dev/null) |
        grep '^[<>]' | head -n 4 | paste -sd ';' -)"
  elif [[ -e $unix ]]; then
    echo "the folder is left"
  fi
  return 0
}
# installer_windows: the ids of the installer's visible windows (its pages, its questions).
installer_windows() { xdotool search --onlyvisible --name "^Pixelsieve $VERSION " 2>/dev/null || true; }
# press_return ID: Return in the window ID, as a user at the keyboard.
press_return() {
  xdotool windowfocus --sync "$1" 2>/dev/null && xdotool key --clearmodifiers Return 2>/dev/null
  sleep 1
}
# refusal_by_hand UNIX_DIR WINDOWS_DIR: while the program runs, its uninstaller run by hand (in
# place): past its first page it must say why it cannot go on, and end unfinished when told
# to cancel. The message is kept as build-windows/installer-refusal.png. Prints the faults.
refusal_by_hand() {
  local unix=$1 windows=$2 page question i rc=0
  LC_ALL=C.UTF-8 "${user_env[@]}" wine "$unix/uninstall.exe" "_?=$windows" </dev/null >/dev/null 2>&1 &
  local pid=$!
  for ((i = 0; i < 60; i++)); do
    page=$(installer_windows | head -n 1)
    [[ -n $page ]] && break
    sleep 0.5
  done
  [[ -n $page ]] || { echo "no uninstaller window"; kill "$pid" 2>/dev/null; return 0; }
  press_return "$page"
  for ((i = 0; i < 20; i++)); do
    question=$(installer_windows | grep -vx "$page" | head -n 1 || true)
    [[ -n $question ]] && break
    sleep 0.5
  done
  if [[ -z $question ]]; then
    echo "no message that Pixelsieve runs"
  else
    import -window "$question" "$BUILD/installer-refusal.png" 2>/dev/null || true
    xdotool windowfocus --sync "$question" 2>/dev/null || true
    xdotool key --clearmodifiers Escape 2>/dev/null || true
    sleep 2
    # The page that tells of the cancelled uninstall, closed.
    page=$(installer_windows | head -n 1)
    [[ -n $page ]] && press_return "$page"
  fi
  for ((i = 0; i < 40; i++)); do
    alive "$pid" || break
    sleep 0.5
  done
  if alive "$pid"; then
    kill "$pid" 2>/dev/null
    echo "the uninstaller did not end after the cancel"
    return 0
  fi
  wait "$pid" || rc=$?
  ((rc != 0)) || echo "the uninstaller ended as if it had uninstalled (exit status 0)"
}
# finish_page FOLDER UNIX_DIR: the installer run by hand into FOLDER (UNIX_DIR on this side),
# which holds the user's files. Return on the licence page, then on the directory page; the
# question whether to install beside other files must come (Return: yes); then Return on the
# finish page, whose box "run Pixelsieve" is ticked: the program must come. Prints the faults,
# one a line.
finish_page() {
  local windows=$1 unix=$2 page question i
  LC_ALL=C.UTF-8 "${user_env[@]}" wine "$setup" "/D=$windows" </dev/null >"$work/finish.log" 2>&1 &
  local setup_pid=$!
  for ((i = 0; i < 120; i++)); do
    page=$(installer_windows | head -n 1)
    [[ -n $page ]] && break
    sleep 0.5
  done
  if [[ -z $page ]]; then
    echo "no installer window"
    kill "$setup_pid" 2>/dev/null
    return 0
  fi
  # The licence page, then the directory page, in the same window.
  press_return "$page"
  press_return "$page"
  for ((i = 0; i < 20; i++)); do
    question=$(installer_windows | grep -vx "$page" | head -n 1 || true)
    [[ -n $question ]] && break
    sleep 0.5
  done
  if [[ -n $question ]]; then
    press_return "$question"
  else
    echo "no question before installing beside the folder's other files"
  fi
  # The files are written between the two pages; then Return until the installer has gone:
  # on the page of written files it does nothing until they are all there, on the finish page
  # it starts the program and ends the installer.
  for ((i = 0; i < 120; i++)); do
    [[ -f $unix/uninstall.exe ]] && break
    sleep 0.5
  done
  for ((i = 0; i < 30; i++)); do
    page=$(installer_windows | head -n 1)
    [[ -n $page ]] || break
    sleep 2
    # Once the program runs, a Return would go to its window.
    [[ -z $(prefix_pids pixelsieve.exe) ]] || break
    press_return "$page"
  done
  for ((i = 0; i < 20; i++)); do
    alive "$setup_pid" || break
    sleep 0.5
  done
  if alive "$setup_pid"; then
    echo "the installer did not end on its finish page"
    kill "$setup_pid" 2>/dev/null
    return 0
  fi
  wait "$setup_pid" 2>/dev/null || true
  window_pid=
  if ! wait_window installer pixelsieve.exe "$work/finish.log"; then
    echo "the finish page started no program with a window"
  elif ! close_window; then
    echo "the program the finish page started did not end on Ctrl+Q"
  fi
}
run_installer() {
  local t rc dir unix_dir other other_unix fault faults=() sums=$work/user-files.sums before
  t=$(date +%s.%N)
  setup=$(find "$BUILD" -maxdepth 1 -name "Pixelsieve-$VERSION-setup.exe" | head -n 1)
  [[ -n $setup ]] || { record installer FAILED "no Pixelsieve-$VERSION-setup.exe in $BUILD"; return; }
  start_xvfb || { record installer FAILED "no Xvfb display"; return; }
  note() { while IFS= read -r fault; do [[ -n $fault ]] && faults+=("$1: $fault") && say "installer: $1: $fault"; done; }
  dir=$(wine cmd /c 'echo %LOCALAPPDATA%\Programs\Pixelsieve' 2>/dev/null | tr -d '\r')
  unix_dir=$(winepath -u "$dir" 2>/dev/null)
  other="$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')\\アプリ\\Pixelsieve"
  other_unix="$(winepath -u "${other%%\\アプリ*}" 2>/dev/null)/アプリ/Pixelsieve"
  # What an earlier run left in the prefix goes first.
  rm -rf "$unix_dir" "${other_unix%/Pixelsieve}"
  before=$(start_menu_shortcut)
  [[ -z $before ]] || rm -rf "$(dirname "$before")"
  wine reg delete "$UNINSTALL_KEY" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete 'HKCU\Software\Pixelsieve' /f </dev/null >/dev/null 2>&1 || true

  # 1. Into a folder that holds the user's own files: they stay, byte for byte, through the
  #    install and the uninstall; the program's files go.
  make_user_files "$unix_dir"
  file_sums "$unix_dir" >"$sums"
  rc=0; silent_install || rc=$?
  ((rc == 0)) || note "install" <<<"setup.exe /S exited with $rc"
  note "install" < <(check_installed "$unix_dir" "$dir")
  note "resources" < <(python3 "$here/checks/program_resources.py" --version "$VERSION" \
    --icon-file "$repo/resources/app_icon.ico" \
    --with-icon "$unix_dir/pixelsieve.exe" "$unix_dir/pixelsieve-cli.exe" \
    --without-icon "$unix_dir/pixelsieve-decoder.exe" 2>&1 >/dev/null)
  cmp -s "$unix_dir/translations/qtbase_ja.qm" /usr/share/qt6/translations/qtbase_ja.qm ||
    note "translations" <<<"translations/qtbase_ja.qm is not installed"
  # Loaded from the installed folder as the program loads them (scripts/windows/checks/).
  bash "$here/checks/in_package.sh" "$unix_dir" "$BUILD/pixelsieve-translation-check.exe" \
    >"$work/translations.log" 2>&1 ||
    note "translations" <<<"Qt's Japanese texts do not load from the installed folder: $(tail -n 1 "$work/translations.log")"
  say "installer: installed into $dir ($(du -sh "$unix_dir" | cut -f1)) beside the user's files"

  # 2. Started as the Start menu starts it; while it runs, neither uninstall nor install.
  rc=0; open_shortcut installer "$(start_menu_shortcut)" || rc=$?
  if ((rc)); then
    note "start" <<<"the program started by its Start-menu entry showed no window within $WINDOW_WAIT s"
  else
    say "installer: started by its Start-menu entry, window $window_id"
    before=$(stat -c %Y "$unix_dir/pixelsieve.exe")
    rc=0; silent_uninstall "$unix_dir" in-place || rc=$?
    ((rc != 0)) || note "uninstall while running" <<<"the uninstaller did not refuse"
    note "uninstall while running" < <(check_installed "$unix_dir" "$dir")
    rc=0; silent_install || rc=$?
    ((rc != 0)) || note "install while running" <<<"the installer did not refuse"
    [[ $(stat -c %Y "$unix_dir/pixelsieve.exe") == "$before" ]] ||
      note "install while running" <<<"pixelsieve.exe was written while it ran"
    note "uninstall by hand while running" < <(refusal_by_hand "$unix_dir" "$dir")
    note "uninstall by hand while running" < <(check_installed "$unix_dir" "$dir")
    close_window || note "start" <<<"the program did not end on Ctrl+Q"
  fi
  silent_uninstall "$unix_dir" || note "uninstall" <<<"uninstall.exe /S failed"
  note "uninstall" < <(check_removed "$unix_dir" "$sums")
  [[ -z $(reg_value "$UNINSTALL_KEY" DisplayName) ]] || note "uninstall" <<<"the entry is left"
  [[ -z $(start_menu_shortcut) ]] || note "uninstall" <<<"the Start-menu shortcut is left"

  # 3. A second copy elsewhere replaces the first: one entry, one Start-menu shortcut, and the
  #    first folder keeps only the user's files.
  silent_install || note "first copy" <<<"setup.exe /S failed"
  silent_install "$other" || note "second copy" <<<"setup.exe /S /D=$other failed"
  note "second copy" < <(check_installed "$other_unix" "$other")
  note "first copy replaced" < <(check_removed "$unix_dir" "$sums")
  silent_uninstall "$other_unix" || note "second copy" <<<"uninstall.exe /S failed"
  note "second copy uninstalled" < <(check_removed "$other_unix" /dev/null)
  [[ -z $(reg_value "$UNINSTALL_KEY" DisplayName) ]] || note "second copy uninstalled" <<<"the entry is left"

  # 4. By hand, into a folder with the user's files: the installer asks first, and its finish
  #    page starts the program as the Start menu does.
  make_user_files "$other_unix"
  file_sums "$other_unix" >"$sums"
  note "finish page" < <(finish_page "$other" "$other_unix")
  silent_uninstall "$other_unix" || note "finish page" <<<"uninstall.exe /S failed"
  note "finish page uninstalled" < <(check_removed "$other_unix" "$sums")
  rm -rf "$unix_dir" "${other_unix%/Pixelsieve}"

  if ((${#faults[@]})); then
    record installer FAILED "${#faults[@]} faults (listed above) in $(since "$t")"
  else
    record installer ok "$(du -h "$setup" | cut -f1) installer: the user's files kept, asked before installing beside them, entry, resources and Qt's Japanese texts whole, started from the Start menu and the finish page, refused while running, a second copy replaces the first, in $(since "$t")"
  fi
}

# --- hygiene -------------------------------------------------------------------------------
# After the parts: what Wine wrote for the desktop (menus, icons, file types) would be in
# work/'s folders; they must be empty.
check_hygiene() {
  local left
  left=$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -mindepth 1 -not -type d 2>/dev/null | sed "s|^$work/||" | head -n 5 | paste -sd ';' -)
  if [[ -n $left ]]; then
    record hygiene FAILED "Wine wrote desktop files the home folder would have got: $left"
  else
    record hygiene ok "nothing written for the desktop outside the build folder"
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
check_hygiene
for r in "${results[@]}"; do say "$r"; done
exit "$status"
