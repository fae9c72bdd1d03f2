#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
# Draws the README's picture from the table bench/pack.sh prints: the saving
# of l3pack, xz -9 and zstd -19 by encoder setting (the lame settings that
# the corpus files' names end in), and the speed of each, over the music
# files of the corpus. Also prints the figures it drew, as a markdown table.
#   bench/pack.sh > pack.md && /usr/bin/python3 bench/plot_saving.py pack.md docs/saving.png
# Needs matplotlib (Debian: python3-matplotlib).
import re
import sys

CLASSES = [  # file-name ending, label
    ("cbr128", "CBR 128"),
    ("cbr192", "CBR 192"),
    ("cbr320", "CBR 320"),
    ("v0", "VBR V0"),
    ("v2", "VBR V2"),
    ("v5", "VBR V5"),
    ("lsf", "MPEG-2 LSF\n64k 22/24 kHz"),
]
NAME = re.compile(r"_(cbr128|cbr192|cbr320|v0|v2|v5|lsf)\.mp3$")


def rows(path):
    """The per-file rows of a bench/pack.sh table, as dicts of its columns."""
    head = None
    for line in open(path, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if head is None:
            if cells and cells[0] == "file":
                head = cells
            continue
        if len(cells) != len(head) or cells[0].startswith("**") or set(cells[0]) <= {"-"}:
            continue
        yield dict(zip(head, cells))


def figures(path):
    """Saving by class (by bytes) and speeds over all music files (bytes / time)."""
    by_class = {k: {"bytes": 0.0, "l3pack": 0.0, "xz": 0.0, "zstd": 0.0, "files": 0} for k, _ in CLASSES}
    size = 0.0
    seconds = {"l3pack compress": 0.0, "l3pack decompress": 0.0, "xz -9": 0.0, "zstd -19": 0.0}
    speed_column = {"l3pack compress": "compress MB/s", "l3pack decompress": "decompress MB/s",
                    "xz -9": "xz -9 MB/s", "zstd -19": "zstd -19 MB/s"}
    for r in rows(path):
        m = NAME.search(r["file"])
        if not m:
            continue
        b = float(r["bytes"])
        c = by_class[m.group(1)]
        c["files"] += 1
        c["bytes"] += b
        # Saved bytes from the table's savings (two decimals: within 0.005 % of a file).
        c["l3pack"] += b * float(r["l3pack saving %"]) / 100
        c["xz"] += b * float(r["xz -9 %"]) / 100
        c["zstd"] += b * float(r["zstd -19 %"]) / 100
        size += b
        for tool, col in speed_column.items():
            seconds[tool] += b / 1e6 / float(r[col])
    if size == 0:
        sys.exit("plot_saving.py: no music files (names ending in _cbr128.mp3 ... _lsf.mp3) in " + path)
    saving = {k: {t: 100 * c[t] / c["bytes"] for t in ("l3pack", "xz", "zstd")} for k, c in by_class.items() if c["files"]}
    overall = {t: 100 * sum(c[t] for c in by_class.values()) / size for t in ("l3pack", "xz", "zstd")}
    files = {k: c["files"] for k, c in by_class.items()}
    speed = {tool: size / 1e6 / s for tool, s in seconds.items()}
    return saving, overall, files, speed, size


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_saving.py PACK_TABLE.md OUT.png")
    saving, overall, files, speed, size = figures(sys.argv[1])
    print("| setting | files | l3pack % | xz -9 % | zstd -19 % |")
    print("|---|---|---|---|---|")
    for k, label in CLASSES:
        if k in saving:
            s = saving[k]
            print(f"| {label.splitlines()[0]} | {files[k]} | {s['l3pack']:.2f} | {s['xz']:.2f} | {s['zstd']:.2f} |")
    o = overall
    print(f"| all | {sum(files.values())} | {o['l3pack']:.2f} | {o['xz']:.2f} | {o['zstd']:.2f} |")
    print()
    print(f"| over {sum(files.values())} music files ({size / 1e6:.1f} MB) | MB/s |")
    print("|---|---|")
    for tool, v in speed.items():
        print(f"| {tool} | {v:.2f} |")

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    keys = [k for k, _ in CLASSES if k in saving]
    labels = [dict(CLASSES)[k] for k in keys]
    tools = [("l3pack", "l3pack", "#1f6fb4"), ("xz", "xz -9", "#999999"), ("zstd", "zstd -19", "#d98c1f")]
    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 3.6), gridspec_kw={"width_ratios": [3, 1.3]})
    width = 0.27
    for i, (t, name, colour) in enumerate(tools):
        xs = [j + (i - 1) * width for j in range(len(keys))]
        vs = [saving[k][t] for k in keys]
        left.bar(xs, vs, width, label=name, color=colour)
        if t == "l3pack":
            for x, v in zip(xs, vs):
                left.text(x, v + 0.3, f"{v:.1f}", ha="center", va="bottom", fontsize=7)
    left.set_xticks(range(len(keys)), labels, fontsize=8)
    left.set_ylabel("bytes saved, %")
    left.set_title("Saving by encoder setting (lame 3.100)", fontsize=10)
    top = max(saving[k][t] for k in keys for t, _, _ in tools)
    left.set_ylim(0, top * 1.25)
    left.legend(fontsize=8, frameon=False, ncol=3, loc="upper center")
    left.spines[["top", "right"]].set_visible(False)

    names = list(speed)
    colours = ["#1f6fb4", "#7fb0dc", "#999999", "#d98c1f"]
    right.barh(range(len(names)), [speed[n] for n in names], color=colours)
    right.set_yticks(range(len(names)), names, fontsize=8)
    right.invert_yaxis()
    for y, n in enumerate(names):
        right.text(speed[n] + 0.1, y, f"{speed[n]:.1f}", va="center", fontsize=7)
    right.set_xlabel("MB of MP3 per second\n(l3pack compress verifies; xz, zstd: compress)", fontsize=8)
    right.set_title("Speed (one process per file)", fontsize=10)
    right.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
