// SPDX-License-Identifier: BSD-3-Clause
// zeroed_table.h - memory for a model's large tables that starts as zeros
// and costs only what a run touches. A ZeroedArena reserves anonymous memory
// (zero pages, mapped by the kernel on first write), aligned to 2 MiB. A
// ZeroedTable is a fixed size table taken from an arena. The model's
// counters take the all-zero word as their initial state, so a new model
// makes no pass over its large tables.
//
// Pages: a page fault costs about 11 us on the virtual machines we measure
// on (a paravirtualised guest whose page tables the host follows), so the
// few hundred 4 KiB pages a short input touches, spread over all the
// tables, were most of a small file's time. A fresh arena is therefore
// faulted in 2 MiB huge pages where the kernel gives them on request: a
// short run takes one fault per 2 MiB region it writes (five for model 10,
// whose sparsest tables place their entries in first-use order), each
// zeroing 2 MiB (~0.1 ms there; where 4 KiB faults are cheap, that zeroing
// can cost a small file more than the faults it saves). A long input touches most of the tables
// anyway, and there huge pages save TLB misses (~5% of the coding time).
// An arena recycled after a short run goes back to 4 KiB pages, of which
// recycle() reads and clears only those a run touched; its owner calls
// use_huge_pages() once a later input has proved long, and the tables are
// then collapsed into huge pages where the kernel can.
//
// Protocol: construct an arena (throws std::bad_alloc when the memory
// cannot be reserved), then its tables (throw std::bad_alloc beyond the
// reservation); index the tables while the arena lives; use_huge_pages()
// at most once is useful (advice only: the contents stay as they are);
// recycle() once the tables are no longer used, and the arena hands out
// zeroed tables again (on the pages already mapped, except after a short
// run on huge pages, whose pages are given back).
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace l3model {

class ZeroedArena {
 public:
  // Address space reserved; pages are committed only where written.
  static constexpr size_t RESERVE = 32u << 20;
  ZeroedArena();
  ~ZeroedArena();
  ZeroedArena(const ZeroedArena&) = delete;
  ZeroedArena& operator=(const ZeroedArena&) = delete;
  // `bytes` of zeroed memory, 64-byte aligned.
  void* take(size_t bytes);
  // Moves the tables taken so far onto huge pages where the kernel allows.
  void use_huge_pages();
  // Zeroes every table taken so far and hands the memory out again from the
  // start, so that the next model's tables land on pages already mapped.
  // Only when no table of the old model is used any more.
  void recycle();

 private:
  // The tables taken so far, rounded up to whole huge pages.
  size_t huge_span() const;

  void* map_ = nullptr;
  size_t map_bytes_ = 0;
  char* start_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  bool huge_ = false;      // faulted in huge pages from the start
  bool long_run_ = false;  // use_huge_pages() since the last recycle()
};

template <class T, size_t N>
class ZeroedTable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "entries are plain words whose all-zero bytes are their initial value");

 public:
  explicit ZeroedTable(ZeroedArena& arena) : p_(static_cast<T*>(arena.take(N * sizeof(T)))) {}
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T* data() { return p_; }

 private:
  T* p_;
};

}  // namespace l3model
