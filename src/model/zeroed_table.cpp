// SPDX-License-Identifier: BSD-3-Clause
// zeroed_table.cpp - the zeroed arena: one anonymous mapping, aligned to
// 2 MiB, handed out front to back, moved onto huge pages on request.
#include "model/zeroed_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace l3model {

namespace {
constexpr size_t HUGE_PAGE = 2u << 20;
}

ZeroedArena::ZeroedArena() {
  map_bytes_ = RESERVE + HUGE_PAGE;
  map_ = mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    throw std::bad_alloc();
  }
  const uintptr_t start = (reinterpret_cast<uintptr_t>(map_) + HUGE_PAGE - 1) & ~uintptr_t{HUGE_PAGE - 1};
  start_ = next_ = reinterpret_cast<char*>(start);
  end_ = next_ + RESERVE;
#ifdef MADV_HUGEPAGE
  // A fresh arena is faulted in huge pages where the kernel gives them on
  // request: a short run then takes one fault per 2 MiB region it touches
  // instead of one per 4 KiB page.
  huge_ = madvise(start_, RESERVE, MADV_HUGEPAGE) == 0;
#endif
}

size_t ZeroedArena::huge_span() const {
  return (static_cast<size_t>(next_ - start_) + HUGE_PAGE - 1) & ~size_t{HUGE_PAGE - 1};
}

void ZeroedArena::use_huge_pages() {
  const size_t used = huge_span();
  if (used == 0) return;
  long_run_ = true;
  // Advice only: where the kernel refuses (no transparent huge pages, too
  // old for MADV_COLLAPSE, no free huge page) the tables stay as they are.
#ifdef MADV_HUGEPAGE
  madvise(start_, used, MADV_HUGEPAGE);  // pages touched from now on
#endif
  // Pages touched so far, copied into huge pages now (Linux 6.1 and later).
  constexpr int COLLAPSE = 25;  // MADV_COLLAPSE, where the C library does not name it yet
  madvise(start_, used, COLLAPSE);
}

namespace {
// Whether the `n` bytes at p (a page: a multiple of 512) are all zero: the
// words ORed together, eight cache lines at a time, so that a written page
// is usually told by its first lines. Not through memcmp: sanitizer builds
// intercept memcmp and check the shadow memory of every range it is given.
__attribute__((no_sanitize("address", "undefined"))) bool page_is_zero(const char* p, size_t n) {
  for (size_t i = 0; i < n; i += 512) {
    uint64_t any = 0;
    for (size_t j = 0; j < 512; j += 8) {
      uint64_t w;
      std::memcpy(&w, p + i + j, 8);
      any |= w;
    }
    if (any) return false;
  }
  return true;
}
}  // namespace

void ZeroedArena::recycle() {
  if (huge_ && !long_run_) {
    // A short run on huge pages: they are all mapped and mostly zero, and
    // telling which were written would mean reading them all. They go back
    // to the kernel, and the next runs take 4 KiB pages, which a recycle
    // can tell apart cheaply.
    const size_t used = huge_span();
#ifdef MADV_NOHUGEPAGE
    madvise(start_, RESERVE, MADV_NOHUGEPAGE);
#endif
    if (used && madvise(start_, used, MADV_DONTNEED) != 0) std::memset(start_, 0, used);
    huge_ = false;
    next_ = start_;
    return;
  }
  long_run_ = false;
  static const size_t PAGE = static_cast<size_t>(sysconf(_SC_PAGESIZE));  // mincore's unit
  const size_t pages = (static_cast<size_t>(next_ - start_) + PAGE - 1) / PAGE;
  // Each page, by what mincore reports and what it holds: in memory and
  // written (cleared in place, so that the next model finds it mapped), in
  // memory and still all zero (left as it is), or not in memory (never
  // touched, or swapped out: dropped, to read as zeros again). What mincore
  // reports decides only the cheaper way, never whether a page ends up
  // zero: a page it cannot report is dropped, and a run the kernel will
  // not drop is cleared.
  enum : unsigned char { DROP, CLEAN, WRITTEN };
  std::vector<unsigned char> state(pages, 0);
  if (pages && mincore(start_, pages * PAGE, state.data()) != 0) std::fill(state.begin(), state.end(), 0);
  for (size_t p = 0; p < pages; ++p)
    state[p] = !(state[p] & 1) ? DROP : page_is_zero(start_ + p * PAGE, PAGE) ? CLEAN : WRITTEN;
  size_t p = 0;
  while (p < pages) {
    size_t q = p;
    while (q < pages && state[q] == state[p]) ++q;
    char* const run = start_ + p * PAGE;
    const size_t bytes = (q - p) * PAGE;
    if (state[p] == WRITTEN || (state[p] == DROP && madvise(run, bytes, MADV_DONTNEED) != 0))
      std::memset(run, 0, bytes);
    p = q;
  }
  next_ = start_;
}

ZeroedArena::~ZeroedArena() {
  if (map_) munmap(map_, map_bytes_);
}

void* ZeroedArena::take(size_t bytes) {
  bytes = (bytes + 63) & ~size_t{63};
  if (bytes > static_cast<size_t>(end_ - next_)) throw std::bad_alloc();
  void* p = next_;
  next_ += bytes;
  return p;
}

}  // namespace l3model
