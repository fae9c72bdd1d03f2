# SPDX-License-Identifier: BSD-3-Clause
"""batch.py - l3pack over a Dask cluster: compresses, decompresses or tests
a whole collection as Dask tasks, records every file in a SQLite manifest,
resumes a run that was stopped, and prints progress and totals.

    python3 -m l3pack.batch compress|decompress|test SOURCE... [--out DIR]
        [--scheduler tcp://HOST:8786 | --workers N] [--rm] [--force]
        [-1 .. -9 | --level N]
    python3 -m l3pack.batch --status --out DIR

The sources are walked as `l3pack -r` walks them (batch_walk); a task is a
batch of files worth about --task-seconds of work (big files alone); the
tasks run batch_worker.run_batch on the workers. With no scheduler named a
LocalCluster with one single-threaded worker process per core is started.
Only this client writes the manifest (batch_manifest); it removes an input
(--rm) only after the input's result is recorded. A level (1 to 9, as the
program's -1 .. -9 and the module's level=) is refused before any work when
it is not one, goes to every worker of a compress run and is recorded with
the run; decompressing and testing ignore it, as the program does.
"""

import argparse
import logging
import os
import shutil
import sys
import tempfile
import time
import uuid

import l3pack
from l3pack.batch_manifest import Manifest
from l3pack.batch_plan import plan_tasks
from l3pack.batch_walk import MANIFEST_NAME, walk

EXIT_OK, EXIT_USAGE, EXIT_FAILED, EXIT_DAMAGED = 0, 1, 2, 3
LOST_ATTEMPTS = 3  # a task whose result is lost with its worker is sent this often
KILLED_ATTEMPTS = 2  # a file alone whose workers died running it (KilledWorker) is sent this often
# ... and then once more with nothing else in flight anywhere on the cluster: a worker that
# dies counts against every task it holds, queued ones too, so on a busy cluster a file that
# only waited beside a killer can be given up on; run alone, its workers die only for it.


def _mib(n):
    return "%.2f MiB" % (n / 1048576.0)


def _saved(original, archive):
    return 100.0 * (1.0 - archive / original) if original else 0.0


def _parse(argv):
    p = argparse.ArgumentParser(prog="l3pack-batch", description="l3pack on a Dask cluster, with a manifest.")
    p.add_argument("op", nargs="?", choices=["compress", "decompress", "test"])
    p.add_argument("sources", nargs="*", metavar="SOURCE")
    p.add_argument("--out", help="mirror the sources' trees below this folder (default: outputs beside the inputs)")
    p.add_argument("--manifest", help="the manifest's path (default: %s in --out, else in the first source folder)"
                   % MANIFEST_NAME)
    p.add_argument("--scheduler", help="address of a running Dask scheduler (default: start a local cluster)")
    p.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    p.add_argument("--task-seconds", type=float, default=60.0, help="work per task, estimated (default 60)")
    p.add_argument("--rm", action="store_true", help="remove each input once its output is committed and recorded")
    p.add_argument("-f", "--force", action="store_true", help="replace outputs that this manifest did not make")
    p.add_argument("--status", action="store_true", help="print the manifest's totals and stop")
    p.add_argument("--level", type=int, metavar="N",
                   help="compression level %d to %d, as l3pack's -1 .. -9 (default: l3pack's default, %d)"
                   % (l3pack.LEVEL_MIN, l3pack.LEVEL_MAX, l3pack.LEVEL_DEFAULT))
    for n in range(l3pack.LEVEL_MIN, l3pack.LEVEL_MAX + 1):
        p.add_argument("-%d" % n, dest="level", action="store_const", const=n, help=argparse.SUPPRESS)
    p.add_argument("-q", "--quiet", action="store_true", help="no progress line")
    p.add_argument("-v", "--verbose", action="store_true", help="a line per file, as l3pack -v")
    a = p.parse_args(argv)
    if not a.status and (not a.op or not a.sources):
        p.error("an operation and at least one SOURCE are needed (or --status)")
    if a.rm and a.op == "test":
        p.error("--rm does not go with test")
    if a.workers is not None and a.workers < 1:
        p.error("--workers must be 1 or more")
    if a.level is not None and not l3pack.LEVEL_MIN <= a.level <= l3pack.LEVEL_MAX:
        p.error("--level must be %d to %d" % (l3pack.LEVEL_MIN, l3pack.LEVEL_MAX))
    return a


def manifest_path(a):
    if a.manifest:
        return os.path.abspath(a.manifest)
    if a.out:
        return os.path.join(os.path.abspath(a.out), MANIFEST_NAME)
    if a.sources:
        s = os.path.abspath(a.sources[0])
        return os.path.join(s if os.path.isdir(s) else os.path.dirname(s), MANIFEST_NAME)
    return os.path.abspath(MANIFEST_NAME)


def print_status(m, out=sys.stdout):
    print("manifest: %s" % m.path, file=out)
    per_op = {}
    for op, result, n, size, out_size in m.totals():
        per_op.setdefault(op, {})[result] = (n, size, out_size)
    if not per_op:
        print("no files recorded", file=out)
    for op, r in sorted(per_op.items()):
        n, size, out_size = r.get("ok", (0, 0, 0))
        line = "%s: %d ok" % (op, n)
        if op != "test":
            orig, arch = (size, out_size) if op == "compress" else (out_size, size)
            line += " (%s -> %s, %.2f%% saved)" % (_mib(size), _mib(out_size), _saved(orig, arch))
        line += ", %d failed, %d unfinished" % (r.get("failed", (0,))[0], r.get("queued", (0,))[0])
        print(line, file=out)
    for rid, op, started, finished, files, failed, skipped, workers in m.last_runs():
        print("run %d: %s, started %s, %s" % (rid, op, started,
              "finished %s: %d files, %d failed, %d skipped, %s" % (
                  finished, files, failed, skipped, "%d workers" % workers if workers else "no cluster needed")
              if finished else "not finished"), file=out)


class Progress:
    """The terminal line: files, bytes in and out, saving, rate, time left."""

    def __init__(self, op, files, size, quiet):
        self.op, self.files, self.size, self.quiet = op, files, size, quiet
        self.done = self.failed = self.bytes_in = self.bytes_out = self.read = 0
        self.t0 = time.monotonic()
        self.last = 0.0
        self.tty = sys.stderr.isatty()

    def add(self, r, planned_size):
        self.done += 1
        self.read += planned_size
        if r["result"] == "ok":
            self.bytes_in += r.get("size") or 0
            self.bytes_out += r.get("out_size") or 0
        else:
            self.failed += 1

    def saving(self):
        if self.op == "compress":
            return _saved(self.bytes_in, self.bytes_out)
        return _saved(self.bytes_out, self.bytes_in)

    def show(self, final=False):
        if self.quiet:
            return
        t = time.monotonic()
        if final and not self.tty:
            return  # the totals line follows
        if not final and t - self.last < (0.5 if self.tty else 10.0):
            return
        self.last = t
        el = max(t - self.t0, 1e-9)
        rate = self.read / el
        left = (self.size - self.read) / rate if rate > 0 else float("inf")
        line = "%s: %d/%d files%s, %s -> %s (%.2f%% saved), %.2f MiB/s, %s left" % (
            self.op, self.done, self.files, " (%d failed)" % self.failed if self.failed else "",
            _mib(self.bytes_in), _mib(self.bytes_out), self.saving(), rate / 1048576.0,
            "%.0f s" % left if left != float("inf") else "?")
        sys.stderr.write(("\r" + line + "\033[K") if self.tty else line + "\n")
        if final:
            sys.stderr.write("\n")
        sys.stderr.flush()


def _start_client(a, distributed, workdir):
    if a.scheduler:
        return distributed.Client(a.scheduler, timeout="30s"), None
    n = a.workers or len(os.sched_getaffinity(0))
    # The workers' folders in a folder of this run's own: in the shared default
    # (/tmp/dask-worker-space) another run's cluster takes them for stale and
    # purges them under the running workers.
    cluster = distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=logging.ERROR, local_directory=workdir)
    return distributed.Client(cluster), cluster


def _remove_input(m, op, path):
    """--rm of an input whose result is recorded: 1 when it was removed."""
    try:
        os.unlink(path)
    except OSError as e:
        print("l3pack-batch: %s: not removed: %s" % (path, e.strerror), file=sys.stderr)
        return 0
    m.mark_removed(op, path)
    return 1


def run(a):
    op = a.op
    out_dir = os.path.abspath(a.out) if a.out else None
    entries, walk_errors = walk(op, a.sources, out_dir)
    m = Manifest(manifest_path(a))
    level = a.level if op == "compress" else None  # (the others ignore it, as l3pack -d does)
    m.start_run(op, None, level)
    failed_now, todo, skipped, removed = [], [], 0, 0
    outputs = {}
    for path, err in walk_errors:
        failed_now.append({"path": path, "result": "failed", "error": err})
    for e in entries:
        if e.refused:
            failed_now.append({"path": e.path, "result": "failed", "error": e.refused})
            continue
        if e.output is not None:
            if e.output in outputs:
                failed_now.append({"path": e.path, "result": "failed",
                                   "error": "the same output as %s, not done" % outputs[e.output]})
                continue
            outputs[e.output] = e.path
        size, mtime = e.size, e.mtime_ns
        row = m.row(op, e.path)
        if (row and row[0] == "ok" and row[1] == size and row[2] == mtime and row[3] == e.output and
                (e.output is None or (os.path.isfile(e.output) and os.path.getsize(e.output) == row[4]))):
            skipped += 1
            if a.rm and os.path.lexists(e.path):
                removed += _remove_input(m, op, e.path)
            continue
        if (e.output is not None and os.path.lexists(e.output) and not a.force
                and not (row and row[3] == e.output)):
            failed_now.append({"path": e.path, "result": "failed", "error": "%s exists (use --force)" % e.output})
            continue
        todo.append((e.path, e.output, size or 0))
    if failed_now:
        m.record(op, failed_now)
    for r in failed_now:
        print("l3pack-batch: %s: %s" % (r["path"], r["error"]), file=sys.stderr)

    tasks = plan_tasks(todo, a.task_seconds)
    progress = Progress(op, len(todo), sum(t[2] for t in todo), a.quiet)
    workers = 0
    damaged = 0
    failed = len(failed_now)
    startup = 0.0
    if tasks:
        import distributed
        from distributed.scheduler import KilledWorker
        from l3pack.batch_worker import run_batch
        t_start = time.monotonic()
        workdir = tempfile.mkdtemp(prefix="l3pack-batch-")
        client, cluster = _start_client(a, distributed, workdir)
        startup = time.monotonic() - t_start
        progress.t0 = time.monotonic()  # rates and time left count the work, not the cluster's start
        try:
            workers = len(client.scheduler_info()["workers"])
            m.db.execute("UPDATE runs SET workers=? WHERE id=?", (workers, m.run))
            if not a.quiet:
                print("l3pack-batch: %d files in %d tasks on %d workers (%s)%s" % (
                    len(todo), len(tasks), workers, a.scheduler or "local cluster",
                    ", %d skipped (done and unchanged)" % skipped if skipped else ""), file=sys.stderr)
            run_id = uuid.uuid4().hex[:8]
            pending = list(reversed(tasks))  # popped from the end: biggest first
            meta = {}
            ac = distributed.as_completed()
            count = [0]

            suspects = []  # lone files given up on while others were in flight

            def submit(task, attempt=1):
                m.queue(op, [(p, o) for p, o, _ in task])
                count[0] += 1
                f = client.submit(run_batch, op, [(p, o) for p, o, _ in task], a.rm, level,
                                  key="l3pack-batch-%s-%s-%d" % (op, run_id, count[0]), pure=False, retries=1)
                meta[f.key] = (task, attempt)
                ac.add(f)

            seen = [0.0, 8]

            def window():
                """Tasks kept in flight: three per worker thread, as workers come and go (asked every 5 s)."""
                if time.monotonic() - seen[0] > 5.0:
                    seen[:] = [time.monotonic(), max(8, 3 * sum(client.nthreads().values()))]
                return seen[1]

            def refill():
                while pending and len(meta) < window():
                    submit(pending.pop())
                if not meta and not pending and suspects:
                    submit(suspects.pop(), KILLED_ATTEMPTS + 1)

            refill()
            for f in ac:
                task, attempt = meta.pop(f.key)
                results = exc = None
                try:
                    if f.status == "finished":
                        results = f.result()
                    elif f.status == "error":
                        exc = f.exception()
                except Exception as e:  # the result was lost with its worker
                    exc = e
                if results is None:
                    if not isinstance(exc, KilledWorker) and attempt < LOST_ATTEMPTS:
                        # Lost or cancelled (a worker died holding the result): done again; its
                        # outputs are replaced.
                        f.release()
                        submit(task, attempt + 1)
                        continue
                    if isinstance(exc, KilledWorker) and (len(task) > 1 or attempt <= KILLED_ATTEMPTS):
                        # Workers died running it: split, so that a file that kills them fails alone
                        # (a file alone is sent once more: it may only have shared a dying worker;
                        # then once alone on the cluster, the only run that proves it the killer).
                        f.release()
                        if len(task) > 1:
                            pending.extend([t] for t in task)
                        elif attempt < KILLED_ATTEMPTS:
                            submit(task, attempt + 1)
                        else:
                            suspects.append(task)
                        refill()
                        continue
                    why = ("%s: %s" % (type(exc).__name__, exc) if exc is not None
                           else "result lost %d times (%s)" % (attempt, f.status))
                    results = [{"path": p, "out_path": o, "result": "failed", "error": "task failed: " + why}
                               for p, o, _ in task]
                f.release()
                m.record(op, results)
                for r, (_, _, planned) in zip(results, task):
                    progress.add(r, planned)
                    if r["result"] != "ok":
                        failed += 1
                        damaged += bool(r.get("damaged"))
                        print("%sl3pack-batch: %s: %s" % ("\n" if progress.tty and not a.quiet else "",
                                                          r["path"], r["error"]), file=sys.stderr)
                    else:
                        if a.verbose:
                            orig, arch = ((r["size"], r["out_size"]) if op == "compress"
                                          else (r["out_size"], r["size"]))
                            print("%s%s: %s -> %s (%.2f%% saved)%s" % (
                                "\r\033[K" if progress.tty and not a.quiet else "", r["path"], _mib(r["size"]),
                                _mib(r["out_size"]), _saved(orig, arch), ", verified" if op == "compress" else ""),
                                file=sys.stderr)
                        if a.rm:
                            removed += _remove_input(m, op, r["path"])
                refill()
                progress.show()
        finally:
            client.close(timeout=20)
            if cluster is not None:
                cluster.close(timeout=20)
            shutil.rmtree(workdir, ignore_errors=True)
    el = time.monotonic() - progress.t0
    m.finish_run(len(todo) + len(failed_now), failed, skipped, progress.bytes_in, progress.bytes_out)
    m.close()
    if tasks:
        progress.show(final=True)
    orig, arch = ((progress.bytes_in, progress.bytes_out) if op == "compress"
                  else (progress.bytes_out, progress.bytes_in))
    ok = progress.done - progress.failed
    print("total: %d files%s: %s -> %s (%.2f%% saved), %.2f s; %d skipped (done and unchanged)%s%s" % (
        ok, " (%d failed)" % failed if failed else "", _mib(progress.bytes_in), _mib(progress.bytes_out),
        _saved(orig, arch), el, skipped, ", %d inputs removed" % removed if removed else "",
        ", %d workers, %.2f files/s, %.2f MiB/s (cluster started in %.2f s)" % (
            workers, ok / el, progress.bytes_in / el / 1048576.0, startup)
        if tasks and el > 0 else ""), file=sys.stderr)
    if failed:
        return EXIT_DAMAGED if damaged == failed else EXIT_FAILED
    return EXIT_OK


def main(argv=None):
    a = _parse(sys.argv[1:] if argv is None else argv)
    if a.status:
        path = manifest_path(a)
        if not os.path.exists(path):
            print("l3pack-batch: no manifest at %s" % path, file=sys.stderr)
            return EXIT_USAGE
        m = Manifest(path, readonly=True)
        print_status(m)
        m.close()
        return EXIT_OK
    return run(a)


if __name__ == "__main__":
    from l3pack.batch import main as _main  # the workers import the same module by this name
    sys.exit(_main())
