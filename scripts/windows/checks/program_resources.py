#!/usr/bin/env python3
"""Reads the resources of built Windows programs and checks what each must carry.

  program_resources.py --version X.Y.Z --icon-file resources/app_icon.ico \
      --with-icon pixelsieve.exe pixelsieve-cli.exe --without-icon pixelsieve-decoder.exe

Every program: version information whose numbers and texts are the project version, and a
manifest (resource 1) that declares longPathAware, PerMonitorV2, Windows 7 to 11 and Common
Controls 6, and no UTF-8 code page. --with-icon programs carry the icon file's images as an
icon group; --without-icon ones carry no icon. Exits 1 naming each fault, 0 when all hold.
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def resources(path):
    """{(type, name): [data, ...]} from the file's resource section; ids as ints."""
    with open(path, "rb") as f:
        pe = f.read()
    if pe[:2] != b"MZ":
        raise ValueError("not a PE file")
    header = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", pe, header + 6)
    optional = header + 24
    magic = struct.unpack_from("<H", pe, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", pe, directories + 2 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", pe, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} in no section")

    found = {}
    if not rsrc_rva:
        return found
    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", pe, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", pe, at)[0]
                name = pe[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    for kind, kinds in entries(0):
        for name, names in entries(kinds & 0x7FFFFFFF):
            for _, leaf in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", pe, base + leaf)
                found.setdefault((kind, name), []).append(pe[offset(rva):offset(rva) + size])
    return found


def version_info(data):
    """(file version, product version, {key: text}) of a VS_VERSIONINFO resource."""

    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = at + length
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + size]
        children = []
        child = (value_at + size + 3) & ~3
        while child < end:
            children.append(block(child))
            child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
        return key, kind, value, children

    key, _, fixed, children = block(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("no VS_VERSION_INFO")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    numbers = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    texts = {}
    for name, _, _, tables in children:
        if name == "StringFileInfo":
            for _, _, _, strings in tables:
                for text_key, _, value, _ in strings:
                    texts[text_key] = value.decode("utf-16-le").rstrip("\0")
    return numbers(file_ms, file_ls), numbers(product_ms, product_ls), texts


def manifest_faults(text):
    faults = []
    root = ET.fromstring(text)
    local = lambda element: element.tag.rsplit("}", 1)[-1]
    values = {}
    for element in root.iter():
        values.setdefault(local(element), []).append(element)
    setting = lambda name: [(e.text or "").strip() for e in values.get(name, [])]
    if setting("longPathAware") != ["true"]:
        faults.append(f"longPathAware is {setting('longPathAware')}, not true")
    if setting("dpiAwareness") != ["PerMonitorV2"]:
        faults.append(f"dpiAwareness is {setting('dpiAwareness')}, not PerMonitorV2")
    if "activeCodePage" in values:
        faults.append(f"declares activeCodePage {setting('activeCodePage')}")
    declared = {e.get("Id", "").lower() for e in values.get("supportedOS", [])}
    for guid, name in SUPPORTED_OS.items():
        if guid not in declared:
            faults.append(f"{name} ({guid}) not among the supported systems")
    controls = [e for e in values.get("assemblyIdentity", [])
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if not controls or controls[0].get("version") != "6.0.0.0":
        faults.append("no dependency on Common Controls 6.0.0.0")
    return faults


def icon_images(ico):
    """The images of an .ico file, in its order."""
    count = struct.unpack_from("<H", ico, 4)[0]
    images = []
    for i in range(count):
        size, at = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        images.append(ico[at:at + size])
    return images


def check(path, version, icon, expected_icon):
    name = os.path.basename(path)
    faults = []
    try:
        found = resources(path)
    except (ValueError, struct.error, OSError) as error:
        return [f"{name}: cannot read its resources: {error}"]

    versions = [data for (kind, _), datas in found.items() if kind == RT_VERSION for data in datas]
    if len(versions) != 1:
        faults.append(f"{len(versions)} version resources, not 1")
    else:
        file_version, product_version, texts = version_info(versions[0])
        for label, got in (("file version", file_version), ("product version", product_version)):
            if got != f"{version}.0":
                faults.append(f"{label} {got}, not {version}.0")
        expected = {"FileVersion": version, "ProductVersion": version,
                    "ProductName": "Pixelsieve", "OriginalFilename": name}
        for key, value in expected.items():
            if texts.get(key) != value:
                faults.append(f"version text {key} is {texts.get(key)!r}, not {value!r}")

    manifest = found.get((RT_MANIFEST, 1))
    if not manifest:
        faults.append("no manifest (resource 24/1)")
    else:
        try:
            faults += [f"manifest: {f}" for f in manifest_faults(manifest[0])]
        except ET.ParseError as error:
            faults.append(f"manifest is no XML: {error}")

    groups = [d for (kind, _), datas in found.items() if kind == RT_GROUP_ICON for d in datas]
    images = {n: datas[0] for (kind, n), datas in found.items() if kind == RT_ICON}
    if not expected_icon:
        if groups or images:
            faults.append("carries an icon it should not")
    elif len(groups) != 1:
        faults.append(f"{len(groups)} icon groups, not 1")
    else:
        group = groups[0]
        count = struct.unpack_from("<H", group, 4)[0]
        ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
        carried = [images.get(i) for i in ids]
        if carried != icon_images(icon):
            faults.append(f"its {count} icon images are not those of the icon file")
    return [f"{name}: {f}" for f in faults]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon-file", required=True)
    parser.add_argument("--with-icon", nargs="*", default=[])
    parser.add_argument("--without-icon", nargs="*", default=[])
    args = parser.parse_args()
    with open(args.icon_file, "rb") as f:
        icon = f.read()
    faults = []
    for path, expected_icon in [(p, True) for p in args.with_icon] + [(p, False) for p in args.without_icon]:
        found = check(path, args.version, icon, expected_icon)
        print(f"{os.path.basename(path)}: {'ok' if not found else f'{len(found)} faults'}")
        faults += found
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
