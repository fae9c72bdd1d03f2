// zeroed_table.h - a large table of model state that starts as zeros and
// costs only the pages a run writes to: anonymous memory, which the kernel
// maps as zero pages on first use. The model's counters take the all-zero
// word as their initial state, so a new model needs no pass over its large
// tables, and a small input touches few of their pages.
//
// Protocol: construct (throws std::bad_alloc when the memory cannot be
// mapped), index; the table is unmapped with its owner.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <type_traits>

namespace l3model {

template <class T, size_t N>
class ZeroedTable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "entries are plain words whose all-zero bytes are their initial value");

 public:
  ZeroedTable() {
    void* p = mmap(nullptr, BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    p_ = static_cast<T*>(p);
  }
  ~ZeroedTable() { munmap(p_, BYTES); }
  ZeroedTable(const ZeroedTable&) = delete;
  ZeroedTable& operator=(const ZeroedTable&) = delete;

  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }

 private:
  static constexpr size_t BYTES = N * sizeof(T);
  T* p_;
};

}  // namespace l3model
