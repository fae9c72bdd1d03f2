// SPDX-License-Identifier: BSD-3-Clause
// FirstUseTable: every entry starts zero, keeps what is written into it and
// never shares its memory with another entry; entries lie one after another
// in the order they are first asked for; on a recycled arena a new table
// starts over.
#include "model/first_use_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using l3model::FirstUseTable;
using l3model::ZeroedArena;

using Entry = std::array<uint32_t, 16>;  // a scale-factor tree's size: one cache line
constexpr size_t N = 200000;

// Distinct indices spread over the whole table, some asked for twice.
std::vector<size_t> scattered_indices(size_t count) {
  std::vector<size_t> out;
  for (size_t k = 0; k < count; ++k) out.push_back((k * 7919 + 13) % N);
  for (size_t k = 0; k < count; k += 3) out.push_back((k * 7919 + 13) % N);
  return out;
}

uint32_t mark(size_t i) { return static_cast<uint32_t>(i * 2654435761u) | 1; }

TEST(FirstUseTable, EntriesStartZeroKeepTheirContentsAndArePlacedInFirstUseOrder) {
  ZeroedArena arena;
  FirstUseTable<Entry, N> t(arena);
  const std::vector<size_t> asked = scattered_indices(5000);
  std::vector<bool> seen(N, false);
  const Entry* first = nullptr;
  size_t placed = 0, not_zero = 0, out_of_order = 0;
  for (size_t i : asked) {
    Entry& e = t[i];
    if (seen[i]) continue;
    seen[i] = true;
    for (uint32_t w : e) not_zero += w != 0;
    if (!first) first = &e;
    out_of_order += &e != first + placed;
    ++placed;
    e.fill(mark(i));
    e[i % 16] ^= 2;  // one word apart, so that a shifted entry shows
  }
  EXPECT_EQ(not_zero, 0u);
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_EQ(t.placed(), placed);
  // Asked for again, in the opposite order: each holds what was written.
  size_t wrong = 0;
  for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
    const Entry& e = t[*it];
    for (size_t w = 0; w < 16; ++w) wrong += e[w] != (mark(*it) ^ (w == *it % 16 ? 2u : 0u));
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(t.placed(), placed);  // asking again places nothing
}

TEST(FirstUseTable, ATableOnARecycledArenaStartsOver) {
  // The places and the pool come back zeroed with the arena: a new table
  // finds every entry zero (none holds an older round's mark) and places
  // its first entry where the old table placed its first.
  ZeroedArena arena;
  const std::vector<size_t> asked = scattered_indices(3000);
  std::vector<bool> in_asked(N, false);
  for (size_t i : asked) in_asked[i] = true;
  const Entry* first = nullptr;
  for (uint32_t round = 0; round < 3; ++round) {
    FirstUseTable<Entry, N> t(arena);
    const auto round_mark = [&](size_t i) { return mark(i) ^ (round << 4); };
    std::vector<bool> written(N, false);
    size_t wrong = 0;
    for (size_t i : asked) {
      Entry& e = t[i];
      const uint32_t want = written[i] ? round_mark(i) : 0;
      for (uint32_t w : e) wrong += w != want;
      e.fill(round_mark(i));
      written[i] = true;
    }
    // Entries that no round writes.
    for (size_t i = 5; i < N; i += 61)
      if (!in_asked[i])
        for (uint32_t w : t[i]) wrong += w != 0;
    EXPECT_EQ(wrong, 0u) << "round " << round;
    if (round == 0) first = &t[asked[0]];
    EXPECT_EQ(&t[asked[0]], first) << "round " << round;
    if (round == 1) arena.use_huge_pages();
    arena.recycle();
  }
}

}  // namespace
