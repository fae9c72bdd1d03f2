# SPDX-License-Identifier: BSD-3-Clause
"""batch_plan.py - the files of a batch run cut into Dask tasks of about a
given amount of work each: small files grouped in walk order, a file worth
more than a task on its own; tasks returned biggest first, so that the long
ones do not finish last."""

# What one single-threaded worker does per second of input (compress with
# verification, decompress and test are about as fast on this machine), and
# the fixed cost of a file (open, hash, rename, one manifest row).
BYTES_PER_SECOND = 4.0e6
SECONDS_PER_FILE = 0.005
MAX_FILES_PER_TASK = 5000


def cost(size):
    return SECONDS_PER_FILE + size / BYTES_PER_SECOND


def plan_tasks(files, task_seconds):
    """files: (path, output, size) in walk order; a list of tasks, each a list of them."""
    tasks, current, current_cost = [], [], 0.0
    for f in files:
        c = cost(f[2])
        if current and (current_cost + c > task_seconds or len(current) >= MAX_FILES_PER_TASK):
            tasks.append(current)
            current, current_cost = [], 0.0
        current.append(f)
        current_cost += c
    if current:
        tasks.append(current)
    tasks.sort(key=lambda t: -sum(cost(f[2]) for f in t))
    return tasks
