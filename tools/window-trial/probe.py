"""Uses the running desktop program as a person with a screen reader and a keyboard would:
reads its accessibility tree (AT-SPI), opens the settings dialog, the two choosers by their
shortcuts, runs the folder given (two documents and a damaged one), reads the last run's line on
the welcome view, opens the last run's log, looks for its failure line in the error colour on
screen and quits with Ctrl+Q.
Started by scripts/window_trial.sh with the folder and the main window's title; prints what it
met and exits 1 when something differs."""

import io
import subprocess
import sys
import threading
import time

import pyatspi

failures = []


def check(what, ok, seen=''):
    print(('ok    ' if ok else 'FAIL  ') + what + (': ' + str(seen) if seen != '' else ''))
    if not ok:
        failures.append(what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        node = desktop.getChildAtIndex(i)
        if node is not None and node.name == 'Pixelsieve':
            return node
    return None


def walk(node, out=None):
    out = [] if out is None else out
    try:
        out.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, out)
    except Exception:
        pass  # a node that went away while walking
    return out


def find(role, name, root=None):
    for node in walk(root or application()):
        try:
            if node.getRoleName() == role and node.name == name:
                return node
        except Exception:
            pass
    return None


def wait_for(fn, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        found = fn()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def activate(node):
    # The program answers an action once it returns, and a modal wait (the settings dialog)
    # returns only when the dialog closes: the answer may come too late, which is no failure.
    def act():
        try:
            node.queryAction().doAction(0)
        except Exception:
            pass
    threading.Thread(target=act, daemon=True).start()
    time.sleep(0.5)


def focus(title):
    # Under a window manager keyboard focus goes through it (_NET_ACTIVE_WINDOW); without one,
    # straight to the window.
    found = subprocess.run(['xdotool', 'search', '--name', '^' + title + '$', 'windowactivate',
                            '--sync'], capture_output=True, text=True)
    if found.returncode != 0 or found.stderr:
        subprocess.run(['xdotool', 'search', '--name', '^' + title + '$', 'windowfocus', '--sync'])


def key(keys):
    subprocess.run(['xdotool', 'key', '--clearmodifiers', keys])
    time.sleep(0.5)


def texts(root):
    return sorted({n.name for n in walk(root) if n.name and n.getRoleName() in ('label', 'push button')})


folder = sys.argv[1]
title = sys.argv[2]
check('the program is in the accessibility tree', wait_for(application, 20) is not None)

bar = next(n for n in walk(application()) if n.getRoleName() == 'progress bar')
value = bar.queryValue()
check('the progress bar reads 0 to 100', (value.minimumValue, value.maximumValue) == (0, 100),
      (value.minimumValue, value.maximumValue))

activate(find('menu item', '設定...'))
dialog = wait_for(lambda: find('dialog', '設定'))
check('"設定..." opens a dialog named 設定', dialog is not None)
focus('設定')
key('Escape')
key('Return')
check('Escape and Enter leave it open', find('dialog', '設定') is not None)
activate(find('push button', 'キャンセル', dialog))
check('キャンセル closes it', find('dialog', '設定') is None)

english = {'Look in:', 'Directory:', 'Choose', '&Choose', 'Cancel', 'Open', '&Open', 'File &name:'}
focus(title)
key('ctrl+o')
chooser = wait_for(lambda: find('dialog', '処理するファイルを選択'))
check('Ctrl+O opens the file chooser', chooser is not None)
if chooser is not None:
    shown = texts(chooser)
    check('its texts are Japanese', not english & set(shown), shown)
    key('Escape')
focus(title)
key('ctrl+shift+o')
chooser = wait_for(lambda: find('dialog', '処理するフォルダを選択'))
check('Ctrl+Shift+O opens the folder chooser', chooser is not None)
if chooser is not None:
    shown = texts(chooser)
    check('its texts are Japanese', not english & set(shown), shown)
    focus('処理するフォルダを選択')
    subprocess.run(['xdotool', 'type', '--delay', '20', folder])
    key('Return')


def log_entry_enabled():
    entry = find('menu item', '前回のログを表示...')
    return entry if entry is not None and entry.getState().contains(pyatspi.STATE_ENABLED) else None


def error_coloured_pixels(title, colour=(0xff, 0x7b, 0x72)):
    """How many pixels of the window `title` are drawn in about `colour` (the dark variant's
    error colour), from a screenshot of it."""
    from PIL import Image
    ids = subprocess.run(['xdotool', 'search', '--name', '^' + title + '$'],
                         capture_output=True, text=True).stdout.split()
    if not ids:
        return 0
    shot = subprocess.run(['import', '-window', ids[-1], 'png:-'], capture_output=True).stdout
    image = Image.open(io.BytesIO(shot)).convert('RGB')
    return sum(1 for p in image.getdata() if sum(abs(a - b) for a, b in zip(p, colour)) < 60)


entry = wait_for(log_entry_enabled, 120)
check('"前回のログを表示..." is enabled once the run has ended', entry is not None)
line = wait_for(lambda: next((n for n in walk(application()) if n.getRoleName() == 'label'
                              and n.name.startswith('前回の処理')), None))
check('the welcome view tells how the run went', line is not None
      and line.name == '前回の処理: 3 件中 2 件の出力フォルダを作成、失敗 1 件 (表示 → 前回のログを表示...)',
      line.name if line is not None else '')
if entry is not None:
    activate(entry)
    window = wait_for(lambda: find('dialog', '前回のログ'))
    check('it opens a dialog named 前回のログ', window is not None)
    text = find('text', '前回のログ', window) if window is not None else None
    log = text.queryText().getText(0, -1) if text is not None else ''
    print(log)
    check('its log ends with the completion line', '--- すべての処理が完了しました ---' in log)
    check('its log is read-only', text is not None and not text.getState().contains(pyatspi.STATE_EDITABLE))
    check('its failure line is in the log as written',
          '  -> Office形式ではないか、ファイルが破損しています。' in log)
    red = error_coloured_pixels('前回のログ')
    check('the failure line is drawn in the error colour', red > 30, str(red) + ' pixels')
    focus('前回のログ')
    key('Escape')
focus(title)
key('ctrl+q')
sys.exit(1 if failures else 0)
