#!/usr/bin/env python3
"""Draws the scale run's JSON (bench/scale.sh, BENCH_JSON): wall time and peak memory against the file's size for
info, list, resave and the window's open + list, with the references (read + zlib crc32, cp + sync) and, when a
second JSON is given, the same commands of an older build as dashed lines.

    bench/plot.py OUT.png AFTER.json [BEFORE.json]

Needs matplotlib (Debian: python3-matplotlib).
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COMMANDS = [("info", "info", "tab:blue"), ("list_text", "list", "tab:orange"),
            ("resave", "resave", "tab:green"), ("window", "window: open + list", "tab:red")]
REFERENCES = [("read_crc", "read + zlib crc32"), ("cp_sync", "cp + sync")]
MIB = 1 << 20


def scale_files(path):
    with open(path) as f:
        run = json.load(f)
    files = sorted((f for f in run["files"] if f["group"] == "scale"), key=lambda f: f["bytes"])
    return run, files


def series(files, op, field):
    points = [(f["bytes"] / MIB, f["ops"][op][field]) for f in files if op in f["ops"]]
    if field == "peak_kib":
        points = [(x, y / 1024) for x, y in points]
    return zip(*points) if points else ((), ())


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    out, after_path = sys.argv[1], sys.argv[2]
    after_run, after = scale_files(after_path)
    before = scale_files(sys.argv[3])[1] if len(sys.argv) == 4 else []

    fig, (times, memory) = plt.subplots(1, 2, figsize=(12, 4.8))
    for op, label, colour in COMMANDS:
        for files, style, suffix in ((after, "-", ""), (before, "--", ", before")):
            if not files:
                continue
            xs, ys = series(files, op, "s")
            times.plot(xs, ys, style, marker="o", markersize=3, color=colour, label=label + suffix,
                       alpha=1 if style == "-" else 0.55)
            xs, ys = series(files, op, "peak_kib")
            memory.plot(xs, ys, style, marker="o", markersize=3, color=colour, label=label + suffix,
                        alpha=1 if style == "-" else 0.55)
    for (op, label), style in zip(REFERENCES, (":", "-.")):
        xs, ys = series(after, op, "s")
        times.plot(xs, ys, style, color="grey", label=label)
    sizes = [f["bytes"] / MIB for f in after]
    memory.plot(sizes, sizes, ":", color="grey", label="the file's size")
    memory.plot(sizes, [1.2 * s + 30 for s in sizes], "-.", color="grey", label="1.2 x file + 30 MiB")

    for axis, title, unit in ((times, "Wall time, best of the rounds", "seconds"),
                              (memory, "Peak resident memory", "MiB")):
        axis.set_xscale("log", base=2)
        axis.set_yscale("log")
        axis.set_xticks(sizes)
        axis.set_xticklabels([f"{s:g}" for s in sizes])
        axis.set_xlabel("file size, MiB (resources grow with it: 250 per MiB)")
        axis.set_ylabel(unit)
        axis.set_title(title)
        axis.grid(True, which="both", alpha=0.3)
    times.legend(fontsize=7, loc="upper left")
    memory.legend(fontsize=7, loc="upper left")
    fig.suptitle(f"tessaro scale run, {after_run['date']}, {after_run['cores']} cores, /dev/shm", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    print(f"plot: {out}")


if __name__ == "__main__":
    main()
