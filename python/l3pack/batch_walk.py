# SPDX-License-Identifier: BSD-3-Clause
"""batch_walk.py - the files a batch run takes, found as `l3pack -r` finds
them, and the name each one's output gets.

Below a folder: names sorted, symbolic links, devices, pipes and sockets not
taken, the program's temporary outputs (.NAME.l3tmp-XXXXXX) not listed,
hidden files taken like any other; compressing takes what does not end in
.l3p, decompressing and testing only what does. A name given on the command
line is followed when it is a symbolic link and is taken whatever its suffix
(the operation then refuses a wrong suffix as a failure, as the program does).
The manifest of a run is never taken.
"""

import os
import stat

SUFFIX = ".l3p"
TEMP_TAG = ".l3tmp-"
TEMP_RANDOM = 6  # as the program's mkstemp pattern
MANIFEST_NAME = "l3pack-batch.sqlite"
_MANIFEST_NAMES = {MANIFEST_NAME, MANIFEST_NAME + "-wal", MANIFEST_NAME + "-shm", MANIFEST_NAME + "-journal"}


def has_suffix(name):
    return len(name) > len(SUFFIX) and name.endswith(SUFFIX)


def is_temporary_name(name):
    """A temporary output of the program or of a batch worker: .NAME.l3tmp-XXXXXX."""
    tag = len(TEMP_TAG)
    return (len(name) > 1 + tag + TEMP_RANDOM and name[0] == "."
            and name[len(name) - TEMP_RANDOM - tag:len(name) - TEMP_RANDOM] == TEMP_TAG)


def temporary_prefix(output):
    """The folder and name start of `output`'s temporary files."""
    d, base = os.path.split(output)
    return d, "." + base + TEMP_TAG


def refusal(op, path):
    """Why `op` does not take the file `path`, or None."""
    if op == "compress":
        return "already has the .l3p suffix, skipped" if has_suffix(path) else None
    return None if has_suffix(path) else "unknown suffix (expected .l3p), skipped"


def output_name(op, path, rel, out_dir):
    """Where `op` writes the output of `path` (`rel`: its name below --out), or None for test."""
    if op == "test":
        return None
    name = rel if out_dir else path
    name = name + SUFFIX if op == "compress" else name[:-len(SUFFIX)]
    return os.path.join(out_dir, name) if out_dir else name


class Entry:
    """One file met: its path, its output, why it is refused (or None), and
    its size and modification time as the walk saw them (None when unknown)."""
    __slots__ = ("path", "output", "refused", "size", "mtime_ns")

    def __init__(self, path, output, refused, st=None):
        self.path, self.output, self.refused = path, output, refused
        self.size, self.mtime_ns = (st.st_size, st.st_mtime_ns) if st else (None, None)


def walk(op, sources, out_dir=None):
    """The entries of `sources` in walk order: a folder source mirrored below
    out_dir under its own name (as cp -r does), a file source by its name.
    Returns (entries, errors) where errors are (path, message) of folders
    that could not be read."""
    entries, errors = [], []

    def visit(folder, rel):
        try:
            names = sorted(n for n in os.listdir(folder) if not is_temporary_name(n))
        except OSError as e:
            errors.append((folder, e.strerror or str(e)))
            return
        for n in names:
            path = os.path.join(folder, n)
            r = os.path.join(rel, n)
            try:
                st = os.lstat(path)
            except OSError as e:
                errors.append((path, e.strerror or str(e)))
                continue
            if stat.S_ISDIR(st.st_mode):
                visit(path, r)
            elif stat.S_ISREG(st.st_mode) and n not in _MANIFEST_NAMES and refusal(op, path) is None:
                entries.append(Entry(path, output_name(op, path, r, out_dir), None, st))

    for s in sources:
        s = os.path.abspath(s)
        if os.path.isdir(s):  # follows a symbolic link given by name
            visit(s, os.path.basename(s.rstrip("/")) or "root")
        else:
            why = refusal(op, s)
            try:
                st = os.stat(s)
            except OSError:
                st = None  # the worker reports why
            entries.append(Entry(s, None if why else output_name(op, s, os.path.basename(s), out_dir), why, st))
    return entries, errors
