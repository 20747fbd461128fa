#!/usr/bin/python3
"""The pptx of bench/startup.py (340 JPEG media, about 45 MB) through one or more builds of
pixelsieve-cli against `cp -r` of its extracted media folder, on 2 pinned cores and on all.
With DOCUMENTS set to a folder (e.g. one made by bench/make_synthetic_office.py), its Office
documents instead, in one run (-t office), against `cp -r` of all their media folders.
Runs of the builds and of cp are interleaved, so that a change of load hits them alike.
    bench/office_copy_speed.py LABEL=CLI [LABEL=CLI ...]
Environment: REPS (default 11), WORK, CPUS_FEW (default 4,5), CPUS_ALL (default every CPU),
DOCUMENTS. Prints a Markdown table of medians (seconds, ratio to cp -r) and the load average.
"""
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (the pptx and the timing helpers)

REPS = int(os.environ.get("REPS", "11"))
FEW = os.environ.get("CPUS_FEW", "4,5")
ALL = startup.ALL


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    builds = [arg.split("=", 1) for arg in sys.argv[1:]]
    documents = os.environ.get("DOCUMENTS")
    # What the program is given: the pptx, or the folder with only Office documents taken.
    given = ["-t", "office", os.path.abspath(documents)] if documents else [startup.large_pptx()]
    base = os.path.join(startup.WORK, "copy_speed")
    # The media folders it writes, all in one folder: what cp -r copies.
    media = startup.fresh(os.path.join(base, "reference"))
    startup.run([os.path.abspath(builds[0][1]), "-q", "-o", media] + given)
    copy = os.path.join(base, "copy")
    print("load average at start: %.1f %.1f %.1f" % os.getloadavg())
    print("| cores | tool | median s | ratio to cp -r | min s | max s |")
    print("|---|---|---|---|---|---|")
    for cpus in (FEW, ALL):
        times = {label: [] for label, _ in builds}
        times["cp -r"] = []
        for _ in range(REPS):
            for label, cli in builds:
                out = startup.fresh(os.path.join(base, "out"))
                seconds, _, code = startup.run(
                    startup.pinned(cpus, [os.path.abspath(cli), "-q", "-o", out] + given))
                if code != 0:
                    sys.exit("%s failed with %d" % (cli, code))
                times[label].append(seconds)
            shutil.rmtree(copy, ignore_errors=True)
            seconds, _, _ = startup.run(startup.pinned(cpus, ["cp", "-r", media, copy]))
            times["cp -r"].append(seconds)
        cp = statistics.median(times["cp -r"])
        for label, values in times.items():
            median = statistics.median(values)
            print("| %s | %s | %.3f | %.2f | %.3f | %.3f |" % (
                cpus, label, median, median / cp, min(values), max(values)))
    print("load average at end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
