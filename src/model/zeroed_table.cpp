// zeroed_table.cpp - the zeroed arena: one anonymous mapping, aligned to
// 2 MiB, handed out front to back, moved onto huge pages on request.
#include "model/zeroed_table.h"

#include <sys/mman.h>

#include <cstdint>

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
#ifdef MADV_NOHUGEPAGE
  // 4 KiB pages until use_huge_pages(), also where the system gives huge
  // pages to every mapping.
  madvise(start_, RESERVE, MADV_NOHUGEPAGE);
#endif
}

void ZeroedArena::use_huge_pages() {
  const size_t used = ((next_ - start_) + HUGE_PAGE - 1) & ~size_t{HUGE_PAGE - 1};
  if (used == 0) return;
  // Advice only: where the kernel refuses (no transparent huge pages, too
  // old for MADV_COLLAPSE, no free huge page) the tables stay as they are.
#ifdef MADV_HUGEPAGE
  madvise(start_, used, MADV_HUGEPAGE);  // pages touched from now on
#endif
  // Pages touched so far, copied into huge pages now (Linux 6.1 and later).
  constexpr int COLLAPSE = 25;  // MADV_COLLAPSE, where the C library does not name it yet
  madvise(start_, used, COLLAPSE);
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
