#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""batch_scaling.py - files/s and MB/s of l3pack.batch with 1, 2 and 4
worker processes of a local Dask cluster on the measurement set, as ratios
to one worker.

Each round runs every worker count once, in an order that alternates from
round to round (1 2 4, then 4 2 1, ...), on the same files, each run
writing to a fresh folder; a ratio is taken within a round (paired), and
the table gives the medians over the rounds. Rates are those the batch
client prints for its work (from the first task sent to the last result);
the wall time with the cluster's start and the CPU time of all its
processes are given beside them (compressing verifies each archive on a
second thread, so one worker keeps about 1.5 cores busy).

usage: bench/batch_scaling.py [--corpus DIR] [--copies K] [--rounds R] [--op compress|decompress]
  (DIR default: ../corpus beside the checkout, made by bench/make_corpus.sh;
  the set is taken K times, as hard links, so that tasks outnumber workers;
  L3PACK_LIBRARY names the shared library if it is not installed)
"""

import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOTAL = re.compile(r"total: (\d+) files.*?: ([0-9.]+) MiB -> ([0-9.]+) MiB .*?, (\d+) workers, ([0-9.]+) files/s, "
                   r"([0-9.]+) MiB/s \(cluster started in ([0-9.]+) s\)")


def settled(corpus):
    """Waits while make_corpus.sh is still writing the folder (its .wav files, changing sizes)."""
    for _ in range(120):
        names = os.listdir(corpus)
        sizes = {n: os.path.getsize(os.path.join(corpus, n)) for n in names}
        time.sleep(1)
        busy = any(n.endswith(".wav") for n in os.listdir(corpus))
        if not busy and sizes == {n: os.path.getsize(os.path.join(corpus, n)) for n in os.listdir(corpus)}:
            return
        print("waiting: %s is being written" % corpus, file=sys.stderr)
    sys.exit("the corpus did not settle")


def one_run(op, src, out, workers, env):
    shutil.rmtree(out, ignore_errors=True)
    t0 = time.monotonic()
    u0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run([sys.executable, "-m", "l3pack.batch", op, src, "--out", out, "--workers", str(workers),
                        "--task-seconds", "0.01", "-q"], env=env, capture_output=True, text=True)
    wall = time.monotonic() - t0
    u1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (u1.ru_utime - u0.ru_utime) + (u1.ru_stime - u0.ru_stime)  # client, scheduler and workers
    m = TOTAL.search(r.stderr)
    if r.returncode != 0 or not m:
        sys.exit("run failed (%d workers): %s" % (workers, r.stderr))
    assert int(m.group(4)) == workers
    return {"files": int(m.group(1)), "mib_in": float(m.group(2)), "fps": float(m.group(5)),
            "mibps": float(m.group(6)), "start": float(m.group(7)), "wall": wall, "cpu": cpu}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "corpus"))
    p.add_argument("--copies", type=int, default=2)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--op", choices=["compress", "decompress"], default="compress")
    p.add_argument("--workers", default="1,2,4")
    a = p.parse_args()
    counts = [int(w) for w in a.workers.split(",")]
    corpus = os.path.abspath(a.corpus)
    settled(corpus)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(HERE, "..", "python") + os.pathsep + env.get("PYTHONPATH", "")
    work = tempfile.mkdtemp(prefix="batch-bench-")
    try:
        src = os.path.join(work, "set")
        for k in range(a.copies):
            d = os.path.join(src, "copy%d" % k)
            os.makedirs(d)
            for n in sorted(os.listdir(corpus)):
                f = os.path.join(corpus, n)
                if os.path.isfile(f) and not n.startswith("."):
                    os.link(f, os.path.join(d, n))
        if a.op == "decompress":  # archives made once, then decompressed in the rounds
            one_run("compress", src, os.path.join(work, "archives"), max(counts), env)
            src = os.path.join(work, "archives", "set")
        runs = {w: [] for w in counts}
        for rnd in range(a.rounds):
            order = counts if rnd % 2 == 0 else list(reversed(counts))
            for w in order:
                runs[w].append(one_run(a.op, src, os.path.join(work, "out"), w, env))
                print("round %d, %d workers: %.2f files/s, %.2f MiB/s, wall %.2f s" % (
                    rnd + 1, w, runs[w][-1]["fps"], runs[w][-1]["mibps"], runs[w][-1]["wall"]), file=sys.stderr)
        first = runs[counts[0]][0]
        print("%s: %d files, %.1f MiB, %d rounds, %d cores online, load %s" % (
            a.op, first["files"], first["mib_in"], a.rounds, os.cpu_count(), " ".join(
                "%.1f" % x for x in os.getloadavg())))
        print("| workers | files/s (median) | MiB/s (median) | ratio to 1 (median, min-max) | wall s (median, with start) | CPU s (median) |")
        print("|---|---|---|---|---|---|")
        base = runs[counts[0]]
        for w in counts:
            ratios = [r["fps"] / b["fps"] for r, b in zip(runs[w], base)]
            print("| %d | %.2f | %.2f | %.2f (%.2f-%.2f) | %.2f | %.1f |" % (
                w, statistics.median(r["fps"] for r in runs[w]), statistics.median(r["mibps"] for r in runs[w]),
                statistics.median(ratios), min(ratios), max(ratios), statistics.median(r["wall"] for r in runs[w]),
                statistics.median(r["cpu"] for r in runs[w])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
