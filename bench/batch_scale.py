#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""batch_scale.py - what l3pack.batch costs per file and per task apart from
the coding, to extrapolate a run over a million files: the manifest's bytes
per row and its insert and look-up rates, the client's walk time and memory
per file, and the tasks per second that the scheduler and the client
(one manifest transaction per task) get through with tasks of one tiny file.

usage: bench/batch_scale.py [--rows N] [--walk-files N] [--tasks N] [--workers N]
  (L3PACK_LIBRARY names the shared library if it is not installed)
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import tracemalloc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

from l3pack.batch_manifest import Manifest  # noqa: E402
from l3pack.batch_plan import plan_tasks  # noqa: E402
from l3pack.batch_walk import walk  # noqa: E402


def path_of(i):
    """A path of a typical length in a music collection (about 100 characters)."""
    return "/shared/archive/%05d Artist Name Here/%03d An Album Title (1999)/%02d - A Track Title Goes Here.mp3" % (
        i // 200, i // 12 % 1000, i % 12)


def manifest_figures(work, n):
    path = os.path.join(work, "m.sqlite")
    m = Manifest(path)
    m.start_run("compress", 4)
    t0 = time.monotonic()
    per_task = 50
    for s in range(0, n, per_task):
        items = [(path_of(i), "/shared/packed" + path_of(i)[15:] + ".l3p") for i in range(s, min(n, s + per_task))]
        m.queue("compress", items)
        m.record("compress", [{"path": p, "out_path": o, "size": 5000000 + i, "mtime_ns": 1700000000000000000 + i,
                               "xxh3_128": "%032x" % random.getrandbits(128), "out_size": 4000000 + i,
                               "out_xxh3_128": "%032x" % random.getrandbits(128), "result": "ok", "seconds": 1.25}
                              for i, (p, o) in enumerate(items)])
    insert = time.monotonic() - t0
    m.db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    size = os.path.getsize(path)
    t0 = time.monotonic()
    probes = 20000
    for _ in range(probes):
        assert m.row("compress", path_of(random.randrange(n))) is not None
    lookup = time.monotonic() - t0
    t0 = time.monotonic()
    m.totals()
    totals = time.monotonic() - t0
    m.close()
    print("manifest: %d rows, %.1f MB, %.0f bytes/row; %.0f rows/s recorded (queued + result, %d per transaction), "
          "%.0f look-ups/s, totals in %.2f s" % (n, size / 1e6, size / n, n / insert, per_task, probes / lookup, totals))


def walk_figures(work, n):
    root = os.path.join(work, "tree")
    for i in range(n):
        d = os.path.join(root, "a%03d" % (i // 1000), "b%02d" % (i // 100 % 10))
        os.makedirs(d, exist_ok=True)
        open(os.path.join(d, "%02d - A Track Title Goes Here.mp3" % (i % 100)), "wb").close()
    tracemalloc.start()
    t0 = time.monotonic()
    entries, _ = walk("compress", [root], os.path.join(work, "out"))
    walked = time.monotonic() - t0
    plan = plan_tasks([(e.path, e.output, 5000000) for e in entries], 60.0)
    mem = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    print("walk: %d files in %.2f s (%.0f files/s, page-cached local disk), %.0f bytes of client memory per file "
          "with its task plan (%d tasks of 5 MB files)" % (len(entries), walked, len(entries) / walked, mem / len(entries),
                                                           len(plan)))


def scheduler_figures(work, n, workers):
    src = os.path.join(work, "tiny")
    os.makedirs(src)
    for i in range(n):
        with open(os.path.join(src, "t%05d.bin" % i), "wb") as f:
            f.write(b"x" * 100)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(HERE, "..", "python") + os.pathsep + env.get("PYTHONPATH", "")
    r = subprocess.run([sys.executable, "-m", "l3pack.batch", "compress", src, "--out", os.path.join(work, "tout"),
                        "--workers", str(workers), "--task-seconds", "0", "-q"], env=env, capture_output=True, text=True)
    m = re.search(r"total: (\d+) files.*?, ([0-9.]+) s;", r.stderr)
    if r.returncode != 0 or not m:
        sys.exit(r.stderr)
    print("scheduler and client: %d tasks of one tiny file on %d workers in %.2f s: %.0f tasks/s" % (
        n, workers, float(m.group(2)), n / float(m.group(2))))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rows", type=int, default=200000)
    p.add_argument("--walk-files", type=int, default=20000)
    p.add_argument("--tasks", type=int, default=2000)
    p.add_argument("--workers", type=int, default=4)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="batch-scale-")
    try:
        manifest_figures(work, a.rows)
        walk_figures(work, a.walk_files)
        scheduler_figures(work, a.tasks, a.workers)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
