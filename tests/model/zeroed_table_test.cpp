// SPDX-License-Identifier: BSD-3-Clause
// ZeroedArena / ZeroedTable: tables start zeroed, do not overlap, keep their
// contents when the arena moves onto huge pages, and the reservation holds.
#include "model/zeroed_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

using l3model::ZeroedArena;
using l3model::ZeroedTable;

TEST(ZeroedArena, TablesAreZeroedAlignedAndKeepTheirContentsOnHugePages) {
  ZeroedArena arena;
  constexpr size_t A = 3u << 20, B = 5000;  // one table over a huge page boundary, one small
  ZeroedTable<uint32_t, A / 4> a(arena);
  ZeroedTable<uint8_t, B> b(arena);
  ZeroedTable<uint64_t, 1> c(arena);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
  EXPECT_GE(reinterpret_cast<uint8_t*>(b.data()), reinterpret_cast<uint8_t*>(a.data() + A / 4));
  EXPECT_GE(reinterpret_cast<uint8_t*>(&c[0]), b.data() + B);
  // Every 1000th word of `a` written (many pages left untouched), all of `b`.
  for (size_t i = 0; i < A / 4; i += 1000) a[i] = static_cast<uint32_t>(i * 2654435761u) | 1;
  for (size_t i = 0; i < B; ++i) b[i] = static_cast<uint8_t>(i % 251 + 1);
  arena.use_huge_pages();
  size_t wrong = 0;
  for (size_t i = 0; i < A / 4; ++i)
    wrong += a[i] != (i % 1000 == 0 ? static_cast<uint32_t>(i * 2654435761u) | 1 : 0u);
  for (size_t i = 0; i < B; ++i) wrong += b[i] != static_cast<uint8_t>(i % 251 + 1);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(c[0], 0u);
  c[0] = 7;  // writable after the move
  a[1] = 9;
  EXPECT_EQ(c[0] + a[1], 16u);
}

TEST(ZeroedArena, ReservationIsABound) {
  ZeroedArena arena;
  ZeroedTable<uint8_t, ZeroedArena::RESERVE - 64> most(arena);
  EXPECT_NO_THROW((ZeroedTable<uint8_t, 64>(arena)));
  EXPECT_THROW((ZeroedTable<uint8_t, 1>(arena)), std::bad_alloc);
}

}  // namespace

TEST(ZeroedArena, RecycleHandsOutZeroedTablesAgain) {
  // A short run on the fresh arena's huge pages (the first round, whose
  // pages are given back), written and untouched 4 KiB pages, and pages
  // moved onto huge pages after a recycle (the second round): after
  // recycle() the same tables are all zero again.
  ZeroedArena arena;
  constexpr size_t N = (5u << 20) / 4;
  for (int round = 0; round < 3; ++round) {
    ZeroedTable<uint32_t, N> t(arena);
    ZeroedTable<uint8_t, 100> small(arena);
    size_t nonzero = 0;
    for (size_t i = 0; i < N; ++i) nonzero += t[i] != 0;
    for (size_t i = 0; i < 100; ++i) nonzero += small[i] != 0;
    EXPECT_EQ(nonzero, 0u) << "round " << round;
    for (size_t i = round; i < N; i += 3000 + round) t[i] = 0xdeadbeef;
    for (size_t i = 0; i < 100; ++i) small[i] = 1;
    if (round == 1) arena.use_huge_pages();
    const uint32_t* first = t.data();
    arena.recycle();
    ZeroedTable<uint32_t, N> again(arena);
    EXPECT_EQ(again.data(), first) << "round " << round;
    arena.recycle();
  }
}
