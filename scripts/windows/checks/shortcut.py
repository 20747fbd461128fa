#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts, one "key: value" a line:

  shortcut.py FILE.lnk
  target: C:\\...\\pixelsieve.exe
  arguments: (none)
  working folder: C:\\...

so that a test can start a program exactly as its Start-menu entry does. The target is the
link information's local path: in the ANSI code page only, where the shortcut's writer (Wine)
kept no wide copy. Exits 1 when the file is no shortcut or names no target path.
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            if header >= 0x24:
                wide = struct.unpack_from("<I", data, at + 0x1C)[0]
                end = data.index(b"\0\0", at + wide)
                while (end - at - wide) % 2:
                    end = data.index(b"\0\0", end + 1)
                target = data[at + wide:end].decode("utf-16-le")
            else:
                end = data.index(b"\0", at + base)
                target = data[at + base:end].decode("mbcs" if sys.platform == "win32" else "latin-1")
        at += size
    strings = {}
    for flag, key in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative path"),
                      (HAS_WORKING_DIR, "working folder"), (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON_LOCATION, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            if flags & IS_UNICODE:
                # Wine counts the ending NUL in.
                strings[key] = data[at:at + 2 * count].decode("utf-16-le").rstrip("\0")
                at += 2 * count
            else:
                strings[key] = data[at:at + count].decode("latin-1").rstrip("\0")
                at += count
    return target, strings


def main():
    if len(sys.argv) != 2:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        return 2
    try:
        target, strings = read(sys.argv[1])
    except (OSError, ValueError, struct.error) as error:
        print(f"{sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    if not target:
        print(f"{sys.argv[1]}: names no target path", file=sys.stderr)
        return 1
    print(f"target: {target}")
    print(f"arguments: {strings.get('arguments') or '(none)'}")
    print(f"working folder: {strings.get('working folder', '')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
