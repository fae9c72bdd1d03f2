// zeroed_table.h - memory for a model's large tables that starts as zeros
// and costs only what a run touches. A ZeroedArena reserves anonymous memory
// (zero pages, mapped by the kernel on first write), aligned to 2 MiB and
// marked for transparent huge pages: one fault maps 2 MiB, where 4 KiB pages
// cost a fault each (a small input touches hundreds of pages spread over
// the counter tables, a large one all of them). A ZeroedTable is a fixed
// size table taken from an arena. The model's counters take the all-zero
// word as their initial state, so a new model makes no pass over its
// large tables.
//
// Protocol: construct an arena (throws std::bad_alloc when the memory
// cannot be reserved), then its tables (throw std::bad_alloc beyond the
// reservation); index the tables while the arena lives.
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

 private:
  void* map_ = nullptr;
  size_t map_bytes_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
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
