// SPDX-License-Identifier: BSD-3-Clause
// thread_budget.cpp - the bounds of -T and its sharing between files.
#include "pack/engine/thread_budget.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace l3pack {

// Holds a requested or detected thread count within 1 to MAX_THREADS, then divides it between the
// files of a run and the threads inside each file.
int bounded_threads(int threads) { return std::clamp(threads, 1, MAX_THREADS); }

int threads_per_core() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return bounded_threads(n);
}

FileThreads share_threads(int threads, size_t files, bool verified_compression) {
  threads = bounded_threads(threads);
  // With 8 threads, 3 files and verification, per_file is 2, so 3 clamped to 1..4 gives 3 files at
  // once with 8 / 3 = 2 threads each.
  const int per_file = verified_compression && threads >= 2 ? 2 : 1;
  FileThreads f;
  f.files_at_once = static_cast<int>(std::clamp<size_t>(files, 1, static_cast<size_t>(threads / per_file)));
  f.threads_per_file = threads / f.files_at_once;
  return f;
}

}  // namespace l3pack
