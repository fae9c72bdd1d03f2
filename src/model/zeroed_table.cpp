// zeroed_table.cpp - the zeroed arena: one anonymous mapping, aligned to
// 2 MiB and advised for huge pages, handed out front to back.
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
  next_ = reinterpret_cast<char*>(start);
  end_ = next_ + RESERVE;
#ifdef MADV_HUGEPAGE
  madvise(next_, RESERVE, MADV_HUGEPAGE);  // advice only: 4 KiB pages work the same
#endif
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
