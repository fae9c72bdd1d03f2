# SPDX-License-Identifier: BSD-3-Clause
"""batch_worker.py - what one task of a batch run does on a Dask worker:
compresses, decompresses or tests its files one after another through the
l3pack module and returns one result per file. It never touches the
manifest.

An output is written under a temporary name beside it (.NAME.l3tmp-XXXXXX,
which `l3pack -r` and the batch walk skip), with the input's mode and
times, flushed to disk, and renamed over the final name only after the
library verified it (compressing decodes the archive again and compares;
decompressing checks the archive's checksum). A task run again after its
worker died first removes the temporary files an earlier attempt left for
its outputs.

Test seams, read from the workers' environment: L3PACK_BATCH_TEST_SLEEP
(seconds) makes the task wait after each file's work, before its output is
renamed, so that tests can kill a worker while a task holds a half-done
output; L3PACK_BATCH_TEST_CRASH (a file name) makes the worker process die
when it reaches that file, as a crash in the library would.
"""

import os
import secrets
import string
import time

import xxhash

import l3pack
from l3pack.batch_walk import TEMP_RANDOM, temporary_prefix

_CHUNK = 1 << 20
_LETTERS = string.ascii_letters + string.digits


def _leftovers(output, listings):
    """Removes temporary files of `output` that an earlier attempt left."""
    d, prefix = temporary_prefix(output)
    if d not in listings:
        try:
            listings[d] = os.listdir(d)
        except OSError:
            listings[d] = []
    for n in listings[d]:
        if n.startswith(prefix) and len(n) == len(prefix) + TEMP_RANDOM:
            try:
                os.unlink(os.path.join(d, n))
            except FileNotFoundError:
                pass


def _open_temporary(output):
    d, prefix = temporary_prefix(output)
    os.makedirs(d or ".", exist_ok=True)
    while True:
        path = os.path.join(d, prefix + "".join(secrets.choice(_LETTERS) for _ in range(TEMP_RANDOM)))
        try:
            return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), path
        except FileExistsError:
            continue


def _coder(op, level):
    if op == "compress":
        c = l3pack.Compressor(verify=True, level=level)
        return c.compress, c.flush
    d = l3pack.Decompressor()
    return d.decompress, d.flush


def one_file(op, path, output, fsync_folder=False, listings=None, level=None):
    """Does `op` on one file (compress at `level`, 1 to 9; None: the
    default); returns its result dict (raises nothing for the file's own
    failures)."""
    t0 = time.monotonic()
    r = {"path": path, "out_path": output, "result": "failed"}
    tmp = None
    fd = -1
    if os.environ.get("L3PACK_BATCH_TEST_CRASH") == os.path.basename(path):
        os._exit(70)
    try:
        with open(path, "rb") as f:
            st = os.fstat(f.fileno())
            r["size"], r["mtime_ns"] = st.st_size, st.st_mtime_ns
            if output is not None:
                _leftovers(output, {} if listings is None else listings)
                fd, tmp = _open_temporary(output)
            h_in, h_out = xxhash.xxh3_128(), xxhash.xxh3_128()
            feed, end = _coder(op, level)
            out_size = 0

            def put(piece):
                nonlocal out_size
                if piece:
                    h_out.update(piece)
                    out_size += len(piece)
                    if fd >= 0:
                        view = memoryview(piece)
                        while view:
                            view = view[os.write(fd, view):]

            while True:
                piece = f.read(_CHUNK)
                if not piece:
                    break
                h_in.update(piece)
                put(feed(piece))
            put(end())
        r["xxh3_128"], r["out_xxh3_128"], r["out_size"] = h_in.hexdigest(), h_out.hexdigest(), out_size
        seam = float(os.environ.get("L3PACK_BATCH_TEST_SLEEP", "0") or 0)
        if fd >= 0:
            os.fchmod(fd, st.st_mode & 0o777)
            os.utime(fd, ns=(st.st_atime_ns, st.st_mtime_ns))
            os.fsync(fd)
            os.close(fd)
            fd = -1
            if seam:
                time.sleep(seam)
            os.replace(tmp, output)
            tmp = None
            if fsync_folder:
                dfd = os.open(os.path.dirname(output) or ".", os.O_RDONLY)
                try:
                    os.fsync(dfd)
                finally:
                    os.close(dfd)
        elif seam:
            time.sleep(seam)
        r["result"] = "ok"
    except l3pack.Error as e:
        r["error"] = "%s: %s" % (type(e).__name__, e)
        r["damaged"] = isinstance(e, l3pack.DamagedArchiveError) or isinstance(e, l3pack.NotAnArchiveError)
    except OSError as e:
        r["error"] = "%s%s" % (e.strerror or str(e), " (%s)" % e.filename if e.filename not in (None, path) else "")
    finally:
        if fd >= 0:
            os.close(fd)
        if tmp is not None:
            try:
                os.unlink(tmp)
            except OSError:
                pass
    r["seconds"] = time.monotonic() - t0
    return r


def run_batch(op, items, fsync_folder=False, level=None):
    """The task: (path, output) pairs done in order (compressed at `level`); a list of result dicts."""
    listings = {}
    return [one_file(op, p, o, fsync_folder, listings, level) for p, o in items]
