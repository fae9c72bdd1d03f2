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


# Savings: key, label, the column of a table with levels, of one without.
SAVINGS = [
    ("l3pack", "l3pack -6", "-6 saving %", "l3pack saving %"),
    ("fast", "l3pack -1", "-1 saving %", None),
    ("xz", "xz -9", "xz -9 %", "xz -9 %"),
    ("zstd", "zstd -19", "zstd -19 %", "zstd -19 %"),
]
# Speeds: label, the column of a table with levels, of one without.
SPEEDS = [
    ("l3pack -6 compress", "-6 compress MB/s", "compress MB/s"),
    ("l3pack -6 decompress", "-6 decompress MB/s", "decompress MB/s"),
    ("l3pack -1 compress", "-1 compress MB/s", None),
    ("l3pack -1 decompress", "-1 decompress MB/s", None),
    ("xz -9", "xz -9 MB/s", "xz -9 MB/s"),
    ("zstd -19", "zstd -19 MB/s", "zstd -19 MB/s"),
]


def figures(path):
    """Saving by class (by bytes) and speeds over all music files (bytes /
    time), of the tools the table has."""
    table = list(rows(path))
    levels = bool(table) and "-6 saving %" in table[0]
    savings = [(k, label, col if levels else old) for k, label, col, old in SAVINGS if (col if levels else old)]
    speeds = [(label, col if levels else old) for label, col, old in SPEEDS if (col if levels else old)]
    by_class = {k: dict({t: 0.0 for t, _, _ in savings}, bytes=0.0, files=0) for k, _ in CLASSES}
    size = 0.0
    seconds = {label: 0.0 for label, _ in speeds}
    for r in table:
        m = NAME.search(r["file"])
        if not m:
            continue
        b = float(r["bytes"])
        c = by_class[m.group(1)]
        c["files"] += 1
        c["bytes"] += b
        # Saved bytes from the table's savings (two decimals: within 0.005 % of a file).
        for t, _, col in savings:
            c[t] += b * float(r[col]) / 100
        size += b
        for label, col in speeds:
            seconds[label] += b / 1e6 / float(r[col])
    if size == 0:
        sys.exit("plot_saving.py: no music files (names ending in _cbr128.mp3 ... _lsf.mp3) in " + path)
    tools = [(t, label) for t, label, _ in savings]
    saving = {k: {t: 100 * c[t] / c["bytes"] for t, _ in tools} for k, c in by_class.items() if c["files"]}
    overall = {t: 100 * sum(c[t] for c in by_class.values()) / size for t, _ in tools}
    files = {k: c["files"] for k, c in by_class.items()}
    speed = {label: size / 1e6 / s for label, s in seconds.items()}
    return tools, saving, overall, files, speed, size


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_saving.py PACK_TABLE.md OUT.png")
    tools, saving, overall, files, speed, size = figures(sys.argv[1])
    print("| setting | files | " + " | ".join(label + " %" for _, label in tools) + " |")
    print("|---|---|" + "---|" * len(tools))
    for k, label in CLASSES:
        if k in saving:
            s = saving[k]
            print(f"| {label.splitlines()[0]} | {files[k]} | " + " | ".join(f"{s[t]:.2f}" for t, _ in tools) + " |")
    print(f"| all | {sum(files.values())} | " + " | ".join(f"{overall[t]:.2f}" for t, _ in tools) + " |")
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
    colour = {"l3pack": "#1f6fb4", "fast": "#7fb0dc", "xz": "#999999", "zstd": "#d98c1f"}
    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 3.6), gridspec_kw={"width_ratios": [3, 1.3]})
    width = 0.8 / len(tools)
    for i, (t, name) in enumerate(tools):
        xs = [j + (i - (len(tools) - 1) / 2) * width for j in range(len(keys))]
        vs = [saving[k][t] for k in keys]
        left.bar(xs, vs, width, label=name, color=colour[t])
        if t in ("l3pack", "fast"):
            for x, v in zip(xs, vs):
                left.text(x, v + 0.3, f"{v:.1f}", ha="center", va="bottom", fontsize=6)
    left.set_xticks(range(len(keys)), labels, fontsize=8)
    left.set_ylabel("bytes saved, %")
    left.set_title("Saving by encoder setting (lame 3.100)", fontsize=10)
    top = max(saving[k][t] for k in keys for t, _ in tools)
    left.set_ylim(0, top * 1.25)
    left.legend(fontsize=8, frameon=False, ncol=len(tools), loc="upper center")
    left.spines[["top", "right"]].set_visible(False)

    names = list(speed)
    shade = {"l3pack -6": "#1f6fb4", "l3pack -1": "#7fb0dc", "xz -9": "#999999", "zstd -19": "#d98c1f"}
    colours = [next(v for k, v in shade.items() if n.startswith(k)) for n in names]
    right.barh(range(len(names)), [speed[n] for n in names], color=colours)
    right.set_yticks(range(len(names)), names, fontsize=8)
    right.invert_yaxis()
    for y, n in enumerate(names):
        right.text(speed[n] + 0.1, y, f"{speed[n]:.1f}", va="center", fontsize=7)
    right.set_xlabel("MB of MP3 per second, one core\n(l3pack compress verifies; xz, zstd: compress)", fontsize=8)
    right.set_title("Speed (one process per file)", fontsize=10)
    right.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
