# SPDX-License-Identifier: BSD-3-Clause
"""batch_manifest.py - the SQLite manifest of batch runs: one row per input
file and operation (its size, modification time and XXH3-128, its output's
path, size and XXH3-128, the result, the error, when), one row per run
(with the level a compress run was asked for; NULL: the default).
Only the client of a run opens it for writing.

A row is 'queued' from the moment its file is sent to a task until the
task's result is recorded as 'ok' or 'failed'; a queued row left by a
killed run marks an output the run may have written, so that the next run
replaces it. A file is done when its row is 'ok' with the size and
modification time it has now (and its output is still there).
"""

import datetime
import os
import sqlite3

_SCHEMA = """
CREATE TABLE IF NOT EXISTS files(
  op TEXT NOT NULL, path TEXT NOT NULL,
  size INTEGER, mtime_ns INTEGER, xxh3_128 TEXT,
  out_path TEXT, out_size INTEGER, out_xxh3_128 TEXT,
  result TEXT NOT NULL CHECK(result IN ('queued', 'ok', 'failed')),
  error TEXT, seconds REAL, at TEXT NOT NULL, run INTEGER NOT NULL,
  input_removed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(op, path)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS runs(
  id INTEGER PRIMARY KEY, op TEXT NOT NULL, started TEXT NOT NULL, finished TEXT,
  files INTEGER, failed INTEGER, skipped INTEGER, bytes_in INTEGER, bytes_out INTEGER, workers INTEGER,
  level INTEGER);
"""


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")


class Manifest:
    def __init__(self, path, readonly=False):
        self.path = path
        self.run = None
        if readonly:  # --status, also while a run writes
            self.db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, isolation_level=None, timeout=30)
            return
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.db = sqlite3.connect(path, isolation_level=None, timeout=30)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=FULL")  # a recorded result survives before --rm removes an input
        self.db.executescript(_SCHEMA)
        if "level" not in [c[1] for c in self.db.execute("PRAGMA table_info(runs)")]:
            self.db.execute("ALTER TABLE runs ADD COLUMN level INTEGER")  # a manifest of an earlier l3pack-batch

    def close(self):
        self.db.close()

    def start_run(self, op, workers, level=None):
        cur = self.db.execute("INSERT INTO runs(op, started, workers, level) VALUES(?, ?, ?, ?)",
                              (op, now(), workers, level))
        self.run = cur.lastrowid
        return self.run

    def finish_run(self, files, failed, skipped, bytes_in, bytes_out):
        self.db.execute("UPDATE runs SET finished=?, files=?, failed=?, skipped=?, bytes_in=?, bytes_out=? WHERE id=?",
                        (now(), files, failed, skipped, bytes_in, bytes_out, self.run))

    def row(self, op, path):
        """(result, size, mtime_ns, out_path, out_size, input_removed) of a file, or None."""
        return self.db.execute("SELECT result, size, mtime_ns, out_path, out_size, input_removed FROM files "
                               "WHERE op=? AND path=?", (op, path)).fetchone()

    def queue(self, op, items):
        """Marks (path, out_path) pairs as sent to a task, keeping what an earlier run recorded of them."""
        t = now()
        with self.db:
            self.db.execute("BEGIN")
            self.db.executemany(
                "INSERT INTO files(op, path, out_path, result, at, run) VALUES(?, ?, ?, 'queued', ?, ?) "
                "ON CONFLICT(op, path) DO UPDATE SET out_path=excluded.out_path, result='queued', error=NULL, "
                "at=excluded.at, run=excluded.run, input_removed=0",
                [(op, p, o, t, self.run) for p, o in items])

    def record(self, op, results):
        """Stores the results of one task (dicts from batch_worker) in one transaction."""
        t = now()
        with self.db:
            self.db.execute("BEGIN")
            self.db.executemany(
                "INSERT INTO files(op, path, size, mtime_ns, xxh3_128, out_path, out_size, out_xxh3_128, result, "
                "error, seconds, at, run) VALUES(:op, :path, :size, :mtime_ns, :xxh3_128, :out_path, :out_size, "
                ":out_xxh3_128, :result, :error, :seconds, :at, :run) "
                "ON CONFLICT(op, path) DO UPDATE SET size=excluded.size, mtime_ns=excluded.mtime_ns, "
                "xxh3_128=excluded.xxh3_128, out_path=excluded.out_path, out_size=excluded.out_size, "
                "out_xxh3_128=excluded.out_xxh3_128, result=excluded.result, error=excluded.error, "
                "seconds=excluded.seconds, at=excluded.at, run=excluded.run, input_removed=0",
                [dict({"size": None, "mtime_ns": None, "xxh3_128": None, "out_path": None, "out_size": None,
                       "out_xxh3_128": None, "error": None, "seconds": None}, **r, op=op, at=t, run=self.run)
                 for r in results])

    def mark_removed(self, op, path):
        self.db.execute("UPDATE files SET input_removed=1 WHERE op=? AND path=?", (op, path))

    def totals(self):
        """Per operation and result: files, input bytes, output bytes."""
        return self.db.execute("SELECT op, result, COUNT(*), COALESCE(SUM(size), 0), COALESCE(SUM(out_size), 0) "
                               "FROM files GROUP BY op, result ORDER BY op, result").fetchall()

    def last_runs(self, n=3):
        return self.db.execute("SELECT id, op, started, finished, files, failed, skipped, workers FROM runs "
                               "ORDER BY id DESC LIMIT ?", (n,)).fetchall()
