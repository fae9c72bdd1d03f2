# SPDX-License-Identifier: BSD-3-Clause
"""test_batch.py - l3pack.batch, the Dask batch runs: the walk against the
program's own -r, a tree of a few hundred small files and some real ones
compressed, tested and decompressed back identical with every file in the
manifest, resume after the client is killed, a worker killed in the middle
of a task on a scheduler and workers started as separate programs, and
failures recorded while the rest is done.

Dask runs under Debian's /usr/bin/python3 (python3-distributed); the runs
are separate processes of it, so these tests skip only when it cannot
import dask.distributed (or xxhash)."""

import json
import os
import re
import signal
import sqlite3
import stat
import subprocess
import sys
import time

import pytest

import l3pack
from l3pack.batch_walk import MANIFEST_NAME, is_temporary_name, walk

DASK_PY = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
PYDIR = os.path.dirname(os.path.dirname(os.path.abspath(l3pack.__file__)))
GOLDEN = os.environ.get("L3PACK_GOLDEN_DIR", os.path.join(HERE, "..", "..", "tests", "golden"))
VECTORS = os.path.join(HERE, "..", "..", "..", "shared", "vectors")


def _dask_missing():
    if not os.path.exists(DASK_PY):
        return "%s is missing" % DASK_PY
    r = subprocess.run([DASK_PY, "-c", "import distributed, xxhash"], capture_output=True, text=True)
    if r.returncode != 0:
        return ("dask.distributed or xxhash cannot be imported by %s (scripts/deps.sh installs python3-distributed "
                "and python3-xxhash): %s" % (DASK_PY, r.stderr.strip().splitlines()[-1:]))
    return None


_MISSING = _dask_missing()
needs_dask = pytest.mark.skipif(_MISSING is not None, reason=str(_MISSING))


def env(**extra):
    e = dict(os.environ)
    e["PYTHONPATH"] = PYDIR + os.pathsep + e.get("PYTHONPATH", "")
    e.update({k: str(v) for k, v in extra.items()})
    return e


def batch(*args, timeout=120, **extra):
    """Runs `python3 -m l3pack.batch ARGS` to its end."""
    return subprocess.run([DASK_PY, "-m", "l3pack.batch", *args], env=env(**extra), capture_output=True,
                          text=True, timeout=timeout)


def xxh3(paths):
    code = "import json,sys,xxhash; print(json.dumps({p: xxhash.xxh3_128(open(p,'rb').read()).hexdigest() for p in sys.argv[1:]}))"
    return json.loads(subprocess.run([DASK_PY, "-c", code, *paths], capture_output=True, text=True, check=True).stdout)


def rows(manifest, op):
    db = sqlite3.connect(manifest)
    db.row_factory = sqlite3.Row
    try:
        return {r["path"]: dict(r) for r in db.execute("SELECT * FROM files WHERE op=?", (op,))}
    finally:
        db.close()


def files_below(root):
    """rel path -> bytes of every regular file below root (the manifest left out)."""
    out = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            if n.startswith(MANIFEST_NAME) or not os.path.isfile(p) or os.path.islink(p):
                continue
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = f.read()
    return out


def temporaries(root):
    return [os.path.join(d, n) for d, _, names in os.walk(root) for n in names if is_temporary_name(n)]


def golden_mp3s():
    return {n: open(os.path.join(GOLDEN, n), "rb").read() for n in sorted(os.listdir(GOLDEN)) if n.endswith(".mp3")}


def make_tree(root, small=300):
    """A tree of `small` small files (slices of real MP3s, text, an empty and a
    hidden one, odd names) in nested folders, and the whole real MP3s."""
    mp3 = golden_mp3s()
    blobs = list(mp3.values())
    for i in range(small):
        d = os.path.join(root, "d%d" % (i % 7), "e%d" % (i % 3))
        os.makedirs(d, exist_ok=True)
        src = blobs[i % len(blobs)]
        cut = (i * 7919) % len(src)
        name = ["s%03d.mp3" % i, ".hidden%03d.mp3" % i, "n %03d é.dat" % i][i % 3]
        with open(os.path.join(d, name), "wb") as f:
            f.write(src[cut:cut + 600 + (i * 131) % 9000] if i % 50 else b"")
    real = os.path.join(root, "real")
    os.makedirs(real)
    for n, data in mp3.items():
        with open(os.path.join(real, n), "wb") as f:
            f.write(data)
    for n in ("l3-he_44khz.bit", "M2L3_noise.bit"):
        v = os.path.join(VECTORS, n)
        if os.path.exists(v):
            with open(v, "rb") as f, open(os.path.join(real, n), "wb") as g:
                g.write(f.read())
    return files_below(root)


def test_walk_takes_what_the_programs_recursive_mode_takes(tmp_path):
    """Hidden files taken; symbolic links (to files and folders), .l3p files,
    temporary outputs, a pipe and the manifest skipped below a folder."""
    program = os.path.join(os.path.dirname(os.environ.get("L3PACK_LIBRARY", "")), "l3pack")
    if not os.access(program, os.X_OK):
        pytest.skip("the l3pack program is not beside $L3PACK_LIBRARY")
    for copy in ("a", "b"):
        root = tmp_path / copy / "tree"
        (root / "sub" / ".hid").mkdir(parents=True)
        for rel in ["x.mp3", ".dot.mp3", "sub/y.txt", "sub/.hid/z", "done.mp3.l3p", ".w.mp3.l3tmp-AbC123",
                    "sub/.v.l3tmp-toolong1", MANIFEST_NAME, "q.l3p.bak"]:
            (root / rel).write_bytes(b"abc" + rel.encode())
        os.symlink(root / "x.mp3", root / "link.mp3")
        os.symlink(root / "sub", root / "linkdir")
        os.mkfifo(root / "fifo")
    before = set(files_below(tmp_path / "a"))
    subprocess.run([program, "-r", "-q", str(tmp_path / "a" / "tree")], check=True, timeout=60)
    made = {p[:-4] for p in set(files_below(tmp_path / "a")) - before if p.endswith(".l3p")}
    made = {os.path.join(str(tmp_path / "a"), p) for p in made if not p.endswith(MANIFEST_NAME)}
    # The program takes the manifest's name like any file; the batch walk never does.
    made.discard(str(tmp_path / "a" / "tree" / MANIFEST_NAME))
    entries, errors = walk("compress", [str(tmp_path / "b" / "tree")], str(tmp_path / "out"))
    assert errors == []
    assert {e.path.replace("/b/", "/a/") for e in entries} == made
    assert {os.path.relpath(e.output, tmp_path / "out") for e in entries} == {
        "tree/x.mp3.l3p", "tree/.dot.mp3.l3p", "tree/sub/y.txt.l3p", "tree/sub/.hid/z.l3p",
        "tree/sub/.v.l3tmp-toolong1.l3p", "tree/q.l3p.bak.l3p"}
    # Decompressing takes only .l3p files; a file named on the command line is taken and refused.
    entries, _ = walk("decompress", [str(tmp_path / "b" / "tree"), str(tmp_path / "b" / "tree" / "x.mp3")], None)
    assert [(os.path.basename(e.path), e.output and os.path.basename(e.output), e.refused) for e in entries] == [
        ("done.mp3.l3p", "done.mp3", None), ("x.mp3", None, "unknown suffix (expected .l3p), skipped")]


@needs_dask
def test_tree_compressed_tested_decompressed_back_identical_and_resumed(tmp_path):
    src, out, back = tmp_path / "music", tmp_path / "packed", tmp_path / "back"
    original = make_tree(src)
    os.symlink(src / "real", src / "d0" / "link")  # not followed
    r = batch("compress", str(src), "--out", str(out), "--workers", "3", "--task-seconds", "0.05")
    assert r.returncode == 0, r.stderr
    assert "total: %d files: " % len(original) in r.stderr
    archives = files_below(out)
    assert set(archives) == {os.path.join("music", p) + ".l3p" for p in original}
    for p, data in original.items():
        assert l3pack.decompress(archives[os.path.join("music", p) + ".l3p"]) == data, p
    st_in, st_out = os.stat(src / "real" / "cbr128_joint.mp3"), os.stat(out / "music" / "real" / "cbr128_joint.mp3.l3p")
    assert (stat.S_IMODE(st_in.st_mode), st_in.st_mtime_ns) == (stat.S_IMODE(st_out.st_mode), st_out.st_mtime_ns)
    manifest = str(out / MANIFEST_NAME)
    m = rows(manifest, "compress")
    paths = [str(src / p) for p in original]
    assert set(m) == set(paths)
    hashes = xxh3(paths)
    for p in paths:
        row = m[p]
        rel = os.path.relpath(p, src)
        assert (row["result"], row["error"], row["size"], row["xxh3_128"]) == ("ok", None, len(original[rel]), hashes[p])
        assert row["out_size"] == len(archives[os.path.join("music", rel) + ".l3p"])
        assert row["out_path"] == str(out / "music" / rel) + ".l3p"
    assert temporaries(out) == []

    r = batch("test", str(out / "music"), "--out", str(out), "--workers", "2", "--task-seconds", "0.05")
    assert r.returncode == 0, r.stderr
    t = rows(manifest, "test")
    assert len(t) == len(original) and {row["result"] for row in t.values()} == {"ok"}
    # what test decoded is what compress read
    assert {row["out_xxh3_128"] for row in t.values()} == set(hashes.values())

    r = batch("decompress", str(out / "music"), "--out", str(back), "--workers", "3", "--task-seconds", "0.05")
    assert r.returncode == 0, r.stderr
    assert files_below(back / "music") == original

    # A second run does nothing (and starts no cluster); a changed file is done again, alone.
    r = batch("compress", str(src), "--out", str(out))
    assert r.returncode == 0 and "total: 0 files: " in r.stderr and "%d skipped" % len(original) in r.stderr, r.stderr
    changed = src / "real" / "tags_and_junk.mp3"
    changed.write_bytes(changed.read_bytes()[:-100])
    r = batch("compress", str(src), "--out", str(out), "--workers", "2")
    assert r.returncode == 0 and "total: 1 files: " in r.stderr and "%d skipped" % (len(original) - 1) in r.stderr
    assert l3pack.decompress((out / "music" / "real" / "tags_and_junk.mp3.l3p").read_bytes()) == changed.read_bytes()
    assert rows(manifest, "compress")[str(changed)]["size"] == len(original["real/tags_and_junk.mp3"]) - 100

    r = batch("--status", "--out", str(out))
    assert r.returncode == 0, r.stderr
    assert "compress: %d ok" % len(original) in r.stdout and "test: %d ok" % len(original) in r.stdout
    assert "0 failed, 0 unfinished" in r.stdout


def _ok_rows(manifest):
    try:
        db = sqlite3.connect("file:%s?mode=ro" % manifest, uri=True, timeout=5)
        try:
            return {p for (p,) in db.execute("SELECT path FROM files WHERE result='ok'")}
        finally:
            db.close()
    except sqlite3.Error:
        return set()


@needs_dask
def test_resume_after_the_client_and_its_cluster_are_killed_halfway(tmp_path):
    src, out = tmp_path / "music", tmp_path / "packed"
    original = make_tree(src, small=60)
    manifest = str(out / MANIFEST_NAME)
    p = subprocess.Popen([DASK_PY, "-m", "l3pack.batch", "compress", str(src), "--out", str(out), "--workers", "2",
                          "--task-seconds", "0.01", "-q"], env=env(L3PACK_BATCH_TEST_SLEEP=0.15),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while len(_ok_rows(manifest)) < 15 and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        assert p.poll() is None, "the run ended before it could be killed: %s" % p.stderr.read().decode()
    finally:
        os.killpg(p.pid, signal.SIGKILL)  # the client, its scheduler and its workers: one process group
        p.wait()
        p.stderr.close()
    done_before = _ok_rows(manifest)
    assert 15 <= len(done_before) < len(original)
    r = batch("--status", "--out", str(out))  # the killed run: what it finished, what it had sent out
    unfinished = re.search(r"compress: %d ok \(.*\), 0 failed, (\d+) unfinished" % len(done_before), r.stdout)
    assert unfinished and int(unfinished.group(1)) > 0, r.stdout
    assert "not finished" in r.stdout
    r = batch("compress", str(src), "--out", str(out), "--workers", "2", "--task-seconds", "0.05")
    assert r.returncode == 0, r.stderr
    assert "total: %d files: " % (len(original) - len(done_before)) in r.stderr
    assert "%d skipped" % len(done_before) in r.stderr
    archives = files_below(out)
    assert set(archives) == {os.path.join("music", q) + ".l3p" for q in original}
    for q, data in original.items():
        assert l3pack.decompress(archives[os.path.join("music", q) + ".l3p"]) == data
    m = rows(manifest, "compress")
    assert len(m) == len(original) and {row["result"] for row in m.values()} == {"ok"}
    assert temporaries(out) == []  # the killed run's half-written outputs were replaced


def _start(args, log, **extra):
    return subprocess.Popen([DASK_PY, "-m", *args], env=env(**extra), stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def _stop(p):
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGTERM)
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


@needs_dask
def test_worker_killed_during_a_task_on_a_scheduler_started_by_hand(tmp_path):
    src, out = tmp_path / "music", tmp_path / "packed"
    original = make_tree(src, small=40)
    sched_file = str(tmp_path / "scheduler.json")
    log = open(tmp_path / "cluster.log", "wb")
    procs = [_start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                     "--scheduler-file", sched_file], log)]
    try:
        deadline = time.monotonic() + 60
        while not os.path.exists(sched_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)
        address = json.load(open(sched_file))["address"]
        procs.append(_start(["distributed.cli.dask_worker", address, "--nworkers", "2", "--nthreads", "1",
                             "--no-dashboard", "--host", "127.0.0.1"], log, L3PACK_BATCH_TEST_SLEEP=0.3))
        pids_code = ("import json,os,sys; from distributed import Client\n"
                     "c = Client(sys.argv[1], timeout=30); c.wait_for_workers(2, timeout=60)\n"
                     "print(json.dumps(c.run(os.getpid))); c.close()")
        pids = json.loads(subprocess.run([DASK_PY, "-c", pids_code, address], env=env(), capture_output=True,
                                         text=True, timeout=90, check=True).stdout)
        client = subprocess.Popen([DASK_PY, "-m", "l3pack.batch", "compress", str(src), "--out", str(out),
                                   "--scheduler", address, "--task-seconds", "0.03", "-q"], env=env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # Kill a worker while it holds an output under its temporary name, with files still to do.
        deadline = time.monotonic() + 60
        while not (temporaries(out) and 5 <= len(_ok_rows(str(out / MANIFEST_NAME)))) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert client.poll() is None and temporaries(out), "no task was caught in the middle"
        os.kill(sorted(pids.values())[0], signal.SIGKILL)
        _, err = client.communicate(timeout=120)
        assert client.returncode == 0, err.decode()
    finally:
        for p in reversed(procs):
            _stop(p)
        log.close()
    archives = files_below(out)
    assert set(archives) == {os.path.join("music", q) + ".l3p" for q in original}
    for q, data in original.items():
        assert l3pack.decompress(archives[os.path.join("music", q) + ".l3p"]) == data
    m = rows(str(out / MANIFEST_NAME), "compress")
    assert len(m) == len(original) and {row["result"] for row in m.values()} == {"ok"}
    for row in m.values():
        assert os.path.getsize(row["out_path"]) == row["out_size"]
    assert temporaries(out) == []


@needs_dask
def test_failures_recorded_the_rest_done_and_rm_removes_only_what_was_recorded(tmp_path):
    src, out = tmp_path / "music", tmp_path / "packed"
    original = make_tree(src, small=20)
    missing = str(tmp_path / "gone.mp3")  # named but not there: the worker cannot open it
    failing = {missing: "No such file or directory"}
    if os.geteuid() != 0:  # root reads any file
        os.chmod(src / "real" / "cbr128_joint.mp3", 0)
        failing[str(src / "real" / "cbr128_joint.mp3")] = "Permission denied"
    (out / "music" / "real").mkdir(parents=True)
    (out / "music" / "real" / "tags_and_junk.mp3.l3p").write_bytes(b"someone else's")  # not made by this manifest
    failing[str(src / "real" / "tags_and_junk.mp3")] = "exists (use --force)"
    r = batch("compress", str(src), missing, "--out", str(out), "--rm", "--workers", "2", "--task-seconds", "0.05")
    assert r.returncode == 2, r.stderr
    assert "total: %d files (%d failed)" % (len(original) + 1 - len(failing), len(failing)) in r.stderr
    m = rows(str(out / MANIFEST_NAME), "compress")
    for p, why in failing.items():
        assert m[p]["result"] == "failed" and why in m[p]["error"], m[p]
        assert p == missing or os.path.exists(p)  # kept
    assert (out / "music" / "real" / "tags_and_junk.mp3.l3p").read_bytes() == b"someone else's"
    kept = {str(src / q) for q in original} & set(failing)
    for q, data in original.items():
        p = str(src / q)
        if p in failing:
            continue
        assert not os.path.exists(p) and m[p]["result"] == "ok" and m[p]["input_removed"] == 1
        assert l3pack.decompress((out / "music" / (q + ".l3p")).read_bytes()) == data
    assert {str(src / q) for q in files_below(src)} == kept

    # Decompressing: a damaged, a truncated and a not-an-archive .l3p recorded, the rest done.
    arch = out / "music"
    bad = {arch / "d0" / "e0" / "s000.mp3.l3p": "truncate", arch / "real" / "vbr_v2_short_blocks.mp3.l3p": "flip",
           arch / "real" / "junk.l3p": "junk"}
    for p, how in bad.items():
        data = p.read_bytes() if p.exists() else b""
        if how == "truncate":
            data = data[:len(data) // 2]
        elif how == "flip":
            data = data[:len(data) // 2] + bytes([data[len(data) // 2] ^ 0x10]) + data[len(data) // 2 + 1:]
        else:
            data = b"not an archive at all" * 10
        p.write_bytes(data)
    back = tmp_path / "back"
    (arch / "real" / "tags_and_junk.mp3.l3p").unlink()
    r = batch("decompress", str(arch), "--out", str(back), "--workers", "2", "--task-seconds", "0.05")
    assert r.returncode == 3, r.stderr  # every failure a damaged archive
    d = rows(str(back / MANIFEST_NAME), "decompress")
    for p in bad:
        assert d[str(p)]["result"] == "failed" and "Error" in d[str(p)]["error"], d[str(p)]
        assert not os.path.exists(d[str(p)]["out_path"])
    restored = files_below(back / "music")
    expected = {q: data for q, data in original.items()
                if str(src / q) not in failing and str(arch / (q + ".l3p")) not in {str(b) for b in bad}}
    assert restored == expected
    assert temporaries(back) == [] and temporaries(out) == []


@needs_dask
def test_a_file_that_kills_its_workers_fails_alone_and_the_rest_of_its_task_is_done(tmp_path):
    src, out = tmp_path / "music", tmp_path / "packed"
    original = make_tree(src, small=12)
    poison = "s003.mp3"
    # One task for all; the scheduler gives up on a task after its fourth worker dies (its default).
    r = batch("compress", str(src), "--out", str(out), "--workers", "2", L3PACK_BATCH_TEST_CRASH=poison)
    assert r.returncode == 2, r.stderr
    m = rows(str(out / MANIFEST_NAME), "compress")
    assert len(m) == len(original)
    bad = [p for p in m if os.path.basename(p) == poison]
    assert len(bad) == 1 and m[bad[0]]["result"] == "failed" and "KilledWorker" in m[bad[0]]["error"]
    assert {p for p, row in m.items() if row["result"] == "ok"} == set(m) - set(bad), r.stderr
    archives = files_below(out)
    assert set(archives) == {os.path.join("music", q) + ".l3p" for q in original if os.path.basename(q) != poison}
    assert temporaries(out) == []


@needs_dask
def test_beside_the_inputs_with_rm_there_and_back(tmp_path):
    """Without --out: archives beside the inputs and the manifest in the source
    folder, neither taken by the next walk; --rm both ways gives the tree back."""
    src = tmp_path / "music"
    original = make_tree(src, small=30)
    r = batch("compress", str(src), "--rm", "--workers", "2", "--task-seconds", "0.05")
    assert r.returncode == 0, r.stderr
    assert set(files_below(src)) == {p + ".l3p" for p in original}
    assert os.path.exists(src / MANIFEST_NAME)
    r = batch("decompress", str(src), "--rm", "--workers", "2", "--task-seconds", "0.05")
    assert r.returncode == 0 and "total: %d files: " % len(original) in r.stderr, r.stderr
    assert files_below(src) == original
    for op in ("compress", "decompress"):
        m = rows(str(src / MANIFEST_NAME), op)
        assert len(m) == len(original) and {(row["result"], row["input_removed"]) for row in m.values()} == {("ok", 1)}


@pytest.mark.parametrize("level_args", [["--level", "0"], ["--level", "10"], ["--level", "-3"], ["--level", "six"],
                                        ["-0"]])
def test_a_level_that_is_not_one_is_refused_before_any_work(tmp_path, level_args):
    src, out = tmp_path / "music", tmp_path / "packed"
    src.mkdir()
    (src / "a.mp3").write_bytes(next(iter(golden_mp3s().values())))
    # The refusal comes before Dask is imported: any Python with the module runs it.
    r = subprocess.run([sys.executable, "-m", "l3pack.batch", "compress", str(src), "--out", str(out), *level_args],
                       env=env(), capture_output=True, text=True, timeout=60)
    assert r.returncode == 2 and "l3pack-batch: error:" in r.stderr, (r.returncode, r.stderr)
    assert not out.exists() and not os.path.exists(src / MANIFEST_NAME)  # no manifest, no outputs
    assert sorted(os.listdir(src)) == ["a.mp3"]


def _runs(manifest):
    db = sqlite3.connect(manifest)
    try:
        return [tuple(r) for r in db.execute("SELECT op, level FROM runs ORDER BY id")]
    finally:
        db.close()


@needs_dask
def test_the_level_goes_to_the_workers_and_is_recorded_with_the_run(tmp_path):
    """Archives by -1, --level 9 and the default: each archive's model
    version is the one its level writes (the same 10 for all while the fast
    model is not released; then -1's differ), each decodes to its input,
    and the run records the level. Decompressing ignores a level."""
    mp3 = dict(list(golden_mp3s().items())[:2])
    src = tmp_path / "music"
    src.mkdir()
    for n, data in mp3.items():
        (src / n).write_bytes(data)
    manifest = tmp_path / "m.sqlite"
    for args, level in [(["-1"], 1), (["--level", "9"], 9), ([], None), (["-4", "-2"], 2)]:
        out = tmp_path / ("packed%s" % level)
        r = batch("compress", str(src), "--out", str(out), "--manifest", str(manifest), "--workers", "2",
                  "--task-seconds", "0.01", *args)
        assert r.returncode == 0, r.stderr
        for n, data in mp3.items():
            archive = (out / "music" / (n + ".l3p")).read_bytes()
            assert l3pack.archive_info(archive).model_version == l3pack.level_model_version(level), (args, n)
            assert l3pack.decompress(archive) == data
        assert _runs(manifest)[-1] == ("compress", level)
    r = batch("decompress", str(tmp_path / "packed9" / "music"), "--out", str(tmp_path / "back"), "--manifest",
              str(manifest), "--workers", "1", "-9")
    assert r.returncode == 0, r.stderr
    assert files_below(tmp_path / "back" / "music") == mp3
    assert _runs(manifest)[-1] == ("decompress", None)


@needs_dask
def test_a_task_compresses_at_the_level_it_is_given(tmp_path):
    """run_batch hands its level to the library's Compressor (a spy in a
    Python that runs the workers' code)."""
    src = tmp_path / "a.mp3"
    src.write_bytes(next(iter(golden_mp3s().values())))
    code = """if True:
        import json, sys
        import l3pack, l3pack.batch_worker as w
        seen, real = [], l3pack.Compressor
        def spy(*a, **k):
            seen.append(k.get("level"))
            return real(*a, **k)
        w.l3pack.Compressor = spy
        out = []
        for level in (None, 1, 7):
            r = w.run_batch("compress", [(sys.argv[1], sys.argv[1] + ".%s.l3p" % level)], False, level)
            out.append([r[0]["result"], l3pack.archive_info(open(sys.argv[1] + ".%s.l3p" % level, "rb").read()).model_version])
        print(json.dumps({"seen": seen, "results": out}))
    """
    r = subprocess.run([DASK_PY, "-c", code, str(src)], env=env(), capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    got = json.loads(r.stdout)
    assert got["seen"] == [None, 1, 7]
    assert got["results"] == [["ok", l3pack.level_model_version(lv)] for lv in (None, 1, 7)]
