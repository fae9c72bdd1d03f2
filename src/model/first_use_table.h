// SPDX-License-Identifier: BSD-3-Clause
// first_use_table.h - a large, sparsely used table of small entries whose
// entries are placed one after another in the order a run first uses them,
// so that a short run writes a few pages of them instead of one page per
// entry spread over megabytes.
//
// An entry is found through a map of 32-bit places (zero: not placed yet)
// and lives in a pool taken from the same zeroed arena; both start as
// zeros, so a new entry is the all-zero entry, as in a plain ZeroedTable.
// What an entry holds, and so everything coded with it, does not depend on
// where it is placed: only the pages a run touches do. The cost is one
// load of the map (and, the first time, a store) per look-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/zeroed_table.h"

namespace l3model {

template <class T, size_t N>
class FirstUseTable {
  static_assert(N < UINT32_MAX, "places are 32-bit, zero for none");

 public:
  // The map first, then the pool: the pool's tail, which a short run never
  // reaches, goes last.
  explicit FirstUseTable(ZeroedArena& arena) : place_(arena), pool_(arena) {}
  FirstUseTable(const FirstUseTable&) = delete;
  FirstUseTable& operator=(const FirstUseTable&) = delete;

  // Entry i (0 <= i < N), zero the first time it is asked for.
  [[gnu::always_inline]] T& operator[](size_t i) {
    uint32_t p = place_[i];
    if (p == 0) [[unlikely]]
      place_[i] = p = ++placed_;
    return pool_[p - 1];
  }
  // Entries placed so far.
  size_t placed() const { return placed_; }

 private:
  ZeroedTable<uint32_t, N> place_;  // 1 + the entry's place in the pool; 0: none yet
  ZeroedTable<T, N> pool_;
  uint32_t placed_ = 0;
};

}  // namespace l3model
