#!/usr/bin/env python3
"""Keeps components.tsv, texts/ and a package in step.

  check.py                               every notice the table names is in texts/, none unused,
                                         the Pixelsieve row's version is @PROJECT_VERSION@ (CMake
                                         fills in the project version) and NOTICES.txt.in is what
                                         the table says
  check.py --write-notices               writes NOTICES.txt.in from the table
  check.py --notices FILE --version X    and FILE (NOTICES.txt as the build made it from
                                         NOTICES.txt.in) is that text for version X
  check.py --package DIR                 and every file of the Windows package DIR is claimed by
                                         a row, every row's files are there, and DIR/LICENSES
                                         holds the notices of what the package ships
  check.py --vips-versions FILE          and every library of the prebuilt libvips
                                         (its versions.json) has a row

Exits 1 naming each disagreement, 0 when there is none.
"""
import argparse
import fnmatch
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = os.path.join(HERE, "texts")
TEMPLATE = os.path.join(HERE, "NOTICES.txt.in")
# Pixelsieve's own version is the project version of the root CMakeLists.txt, filled in by
# configure_file; the table never holds it by hand.
PROJECT_VERSION = "@PROJECT_VERSION@"


def read_table():
    rows = []
    with open(os.path.join(HERE, "components.tsv"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 7:
                sys.exit(f"components.tsv:{number}: {len(cells)} columns, 7 wanted")
            name, version, shipped, licence, notices, files, keys = cells
            split = lambda cell: [] if cell == "-" else cell.split(",")
            rows.append({"line": number, "name": name, "version": version,
                         "shipped": shipped.split(","), "licence": licence,
                         "notices": split(notices), "files": split(files), "keys": split(keys)})
    return rows


def notice_path(notice):
    return os.path.normpath(os.path.join(TEXTS, notice))


def check_texts(rows, problems):
    named = set()
    for row in rows:
        if not row["notices"]:
            problems.append(f"components.tsv:{row['line']}: {row['name']} names no notice")
        for notice in row["notices"]:
            path = notice_path(notice)
            named.add(path)
            if not os.path.isfile(path) or os.path.getsize(path) == 0:
                problems.append(f"components.tsv:{row['line']}: {notice} is missing or empty")
    for entry in sorted(os.listdir(TEXTS)):
        if os.path.join(TEXTS, entry) not in named:
            problems.append(f"texts/{entry}: named by no row")


def notices_text(rows):
    lines = ["Pixelsieve carries the work of others. Each component below, with its version,",
             "its licence and the files in this folder that hold its notice and licence text.",
             "Pixelsieve itself is under the GNU Affero General Public License 3.0 or later",
             "(LICENSE); its source is offered as that licence asks: see README.md of the",
             "source tree or the About box.",
             "Qt and libvips are dynamic libraries beside the programs (Qt6*.dll, the Qt plugin",
             "folders, libvips-42.dll): they can be replaced by other builds of the same",
             "interfaces, as the GNU Lesser General Public License asks.", ""]
    for row in rows:
        where = " and ".join({"windows": "the Windows package", "linux": "the Linux install"}[s]
                             for s in row["shipped"])
        lines.append(f"{row['name']} {row['version']}")
        lines.append(f"  licence: {row['licence']}")
        lines.append(f"  in: {where}")
        lines.append("  notices: " + ", ".join(os.path.basename(n) for n in row["notices"]))
        lines.append("")
    return "\n".join(lines)


def read_text(path):
    return open(path, encoding="utf-8").read() if os.path.isfile(path) else None


def check_notices(rows, problems):
    if read_text(TEMPLATE) != notices_text(rows):
        problems.append("NOTICES.txt.in: not what components.tsv says (check.py --write-notices)")


def check_built_notices(rows, path, version, problems):
    if read_text(path) != notices_text(rows).replace(PROJECT_VERSION, version):
        problems.append(f"{path}: not NOTICES.txt.in for version {version}")


def package_files(package):
    found = []
    for folder, _, names in os.walk(package):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), package).replace(os.sep, "/"))
    return sorted(found)


def check_package(rows, package, problems):
    files = [f for f in package_files(package) if not f.startswith("LICENSES/")]
    windows = [row for row in rows if "windows" in row["shipped"]]
    for f in files:
        if not any(fnmatch.fnmatchcase(f, p) for row in windows for p in row["files"]):
            problems.append(f"{package}: {f} is claimed by no row of components.tsv")
    for row in windows:
        for pattern in row["files"]:
            if not any(fnmatch.fnmatchcase(f, pattern) for f in files):
                problems.append(f"components.tsv:{row['line']}: {pattern} is not in {package}")
    wanted = {os.path.basename(notice_path(n)) for row in windows for n in row["notices"]}
    wanted.add("NOTICES.txt")
    licences = os.path.join(package, "LICENSES")
    present = set(os.listdir(licences)) if os.path.isdir(licences) else set()
    for name in sorted(wanted - present):
        problems.append(f"{package}: LICENSES/{name} is missing")


def check_vips(rows, versions, problems):
    with open(versions, encoding="utf-8") as f:
        bundled = json.load(f)
    claimed = {key for row in rows for key in row["keys"]}
    for key in sorted(bundled):
        if key not in claimed:
            problems.append(f"{versions}: {key} {bundled[key]} has no row in components.tsv")
    for row in rows:
        if row["keys"] and row["keys"][0] in bundled and bundled[row["keys"][0]] != row["version"]:
            problems.append(f"components.tsv:{row['line']}: {row['name']} is {row['version']}, "
                            f"the bundle holds {bundled[row['keys'][0]]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package")
    parser.add_argument("--vips-versions")
    parser.add_argument("--write-notices", action="store_true")
    parser.add_argument("--notices")
    parser.add_argument("--version")
    args = parser.parse_args()
    rows = read_table()
    if args.write_notices:
        with open(TEMPLATE, "w", encoding="utf-8") as f:
            f.write(notices_text(rows))
    problems = []
    check_texts(rows, problems)
    check_notices(rows, problems)
    own = [row for row in rows if row["name"] == "Pixelsieve"]
    if not own or own[0]["version"] != PROJECT_VERSION:
        problems.append(f"components.tsv: Pixelsieve's row is not version {PROJECT_VERSION}")
    if bool(args.notices) != bool(args.version):
        parser.error("--notices and --version go together")
    if args.notices:
        check_built_notices(rows, args.notices, args.version, problems)
    if args.package:
        check_package(rows, args.package, problems)
    if args.vips_versions:
        check_vips(rows, args.vips_versions, problems)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"licences: {len(rows)} components agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
