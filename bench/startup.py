#!/usr/bin/python3
"""Start-up and one process per document, pixelsieve-cli against its peers, on 2 pinned
cores and on all. Prints Markdown tables of medians.
    bench/startup.py CLI [CORPUS_DIR]
- start-up: the program over an empty folder, against `pdfimages -v` and `mutool -v`;
- one process per file: every PDF and Illustrator file of CORPUS_DIR/pdf, one process each,
  against `mutool extract` run the same way (the whole set, and file by file);
- one large .pptx (340 media, about 45 MB, made here once) against `cp -r` of its media folder.
Environment: REPS (default 5; 21 for the start-up), WORK (default /tmp/pixelsieve-bench),
CPUS_FEW (default 2,3), CPUS_ALL (default every CPU).
"""
import io
import os
import random
import shutil
import statistics
import sys
import time
import zipfile

from PIL import Image, ImageFilter

WORK = os.environ.get("WORK", "/tmp/pixelsieve-bench")
REPS = int(os.environ.get("REPS", "5"))
FEW = os.environ.get("CPUS_FEW", "2,3")
ALL = os.environ.get("CPUS_ALL", "0-%d" % (os.cpu_count() - 1))


def run(argv, cwd=None):
    """Wall seconds and peak resident KiB of one run; output thrown away."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            if cwd:
                os.chdir(cwd)
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def pinned(cpus, argv):
    return ["taskset", "-c", cpus] + argv


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def median_run(argv_for, reps, before=None):
    times, peak = [], 0
    for _ in range(reps):
        if before:
            before()
        seconds, rss, _ = argv_for()
        times.append(seconds)
        peak = max(peak, rss)
    return statistics.median(times), peak


def startup(cli, cpus):
    empty = fresh(os.path.join(WORK, "startup", "empty"))
    reps = max(REPS, 21)
    rows = []
    for name, argv in [("pixelsieve-cli (empty folder)", [cli, "-q", empty]),
                       ("pdfimages -v", ["pdfimages", "-v"]),
                       ("mutool -v", ["mutool", "-v"])]:
        seconds, peak = median_run(lambda: run(pinned(cpus, argv)), reps)
        rows.append((name, seconds, peak))
    return rows


def per_file(cli, cpus, documents):
    """Seconds of the whole set (median over REPS) and each file's median, for both tools."""
    out = os.path.join(WORK, "startup", "out")
    totals = {"pixelsieve-cli": [], "mutool extract": []}
    each = {name: {d: [] for d in documents} for name in totals}
    for _ in range(REPS):
        for name in totals:
            total = 0.0
            for document in documents:
                fresh(out)
                if name == "pixelsieve-cli":
                    seconds, _, _ = run(pinned(cpus, [cli, "-q", "-o", out, document]))
                else:
                    seconds, _, _ = run(pinned(cpus, ["mutool", "extract", document]), cwd=out)
                total += seconds
                each[name][document].append(seconds)
            totals[name].append(total)
    return ({name: statistics.median(v) for name, v in totals.items()},
            {name: {d: statistics.median(v) for d, v in files.items()}
             for name, files in each.items()})


def large_pptx():
    path = os.path.join(WORK, "startup", "large340.pptx")
    if os.path.exists(path):
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rng = random.Random(4513)
    pool = []
    for i in range(34):
        width, height = rng.choice([(960, 720), (1024, 576), (800, 600)])
        img = Image.effect_noise((width, height), rng.randrange(20, 60)).filter(
            ImageFilter.GaussianBlur(1)).convert("RGB")
        data = io.BytesIO()
        img.save(data, "JPEG", quality=rng.choice([82, 88]))
        pool.append(data.getvalue())
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("ppt/presentation.xml", "<p:presentation/>")
        for i in range(340):
            z.writestr("ppt/media/image%d.jpeg" % (i + 1), pool[i % len(pool)] + bytes([i % 251]))
    os.replace(path + ".part", path)
    return path


def office(cli, cpus, pptx):
    out = os.path.join(WORK, "startup", "office")
    fresh(out)
    run([cli, "-q", "-o", out, pptx])
    media = os.path.join(out, "large340media")
    copy = os.path.join(WORK, "startup", "copy")
    ours = median_run(lambda: run(pinned(cpus, [cli, "-q", "-o", fresh(out + "2"), pptx])), REPS)
    cp = median_run(lambda: run(pinned(cpus, ["cp", "-r", media, copy])), REPS,
                    before=lambda: shutil.rmtree(copy, ignore_errors=True))
    return ours, cp, len(os.listdir(media)), os.path.getsize(pptx)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli = os.path.abspath(sys.argv[1])
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(__file__), "..", "..", "shared", "corpus")
    folder = os.path.join(corpus, "pdf")
    documents = sorted(os.path.join(folder, f) for f in os.listdir(folder)
                       if f.lower().endswith((".pdf", ".ai")))
    pptx = large_pptx()
    print("%d CPUs on the machine, %s" % (os.cpu_count(), time.strftime("%Y-%m-%d %H:%M UTC",
                                                                       time.gmtime())))
    print()
    print("| case | CPUs | tool | median s | ratio | peak MiB |")
    print("|---|---|---|---:|---:|---:|")
    for cpus in (FEW, ALL):
        rows = startup(cli, cpus)
        for name, seconds, peak in rows:
            ratio = "%.2f" % (rows[0][1] / seconds) if name != rows[0][0] else ""
            print("| start-up | %s | %s | %.4f | %s | %.1f |" % (cpus, name, seconds, ratio,
                                                                 peak / 1024))
        totals, each = per_file(cli, cpus, documents)
        print("| %d PDF/AI, one process each | %s | pixelsieve-cli | %.2f | %.2f | |" % (
            len(documents), cpus, totals["pixelsieve-cli"],
            totals["pixelsieve-cli"] / totals["mutool extract"]))
        print("| %d PDF/AI, one process each | %s | mutool extract | %.2f | | |" % (
            len(documents), cpus, totals["mutool extract"]))
        # The set's time is mostly one file's (hugemono.pdf, seconds for both): without it.
        longest = max(documents, key=lambda d: each["mutool extract"][d])
        rest = {name: sum(files[d] for d in documents if d != longest)
                for name, files in each.items()}
        print("| the same without %s | %s | pixelsieve-cli | %.2f | %.2f | |" % (
            os.path.basename(longest), cpus, rest["pixelsieve-cli"],
            rest["pixelsieve-cli"] / rest["mutool extract"]))
        print("| the same without %s | %s | mutool extract | %.2f | | |" % (
            os.path.basename(longest), cpus, rest["mutool extract"]))
        (ours, ours_peak), (cp, cp_peak), count, size = office(cli, cpus, pptx)
        print("| pptx, %d media, %.0f MB | %s | pixelsieve-cli | %.3f | %.2f | %.1f |" % (
            count, size / 1e6, cpus, ours, ours / cp, ours_peak / 1024))
        print("| pptx, %d media, %.0f MB | %s | cp -r of its media | %.3f | | %.1f |" % (
            count, size / 1e6, cpus, cp, cp_peak / 1024))
        if cpus == FEW:
            slow = sorted(documents, key=lambda d: each["mutool extract"][d] -
                          each["pixelsieve-cli"][d])[:6]
            file_rows = ["| %s | %.3f | %.3f |" % (os.path.basename(d), each["pixelsieve-cli"][d],
                                                   each["mutool extract"][d]) for d in slow]
    print()
    print("Where pixelsieve-cli trails most, file by file (CPUs %s, median s):" % FEW)
    print()
    print("| file | pixelsieve-cli | mutool extract |")
    print("|---|---:|---:|")
    print("\n".join(file_rows))


if __name__ == "__main__":
    main()
