// SPDX-License-Identifier: BSD-3-Clause
// thread_budget.h - how many threads a run may keep busy: the bound every
// caller is held to (the program's -T, the library's setters, and the
// worker pool that compression and decompression run their threads on,
// which sizes itself by it: worker_pool.h), -T 0 as one per core, and a
// run of many files shared between the files and their parts so that N
// counts every busy thread, verifiers included.
#pragma once

#include <cstddef>

namespace l3pack {

// Most threads one run keeps busy (as the program's -T).
constexpr int MAX_THREADS = 256;

// `threads` brought within 1 to MAX_THREADS.
int bounded_threads(int threads);
// One thread per core this process may run on (its CPU affinity), within
// 1 to MAX_THREADS: -T 0.
int threads_per_core();

// How a run of `files` files on `threads` threads (bounded_threads) is
// shared out: `files_at_once` files are done at a time, each with
// `threads_per_file` threads for its parts. A file being compressed with
// verification keeps two threads busy for each part in flight (its coder
// and its lockstep verifier), so such files take two threads each.
struct FileThreads {
  int files_at_once = 1;
  int threads_per_file = 1;
};
FileThreads share_threads(int threads, size_t files, bool verified_compression);

}  // namespace l3pack
