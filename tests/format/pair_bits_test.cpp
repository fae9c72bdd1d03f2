// SPDX-License-Identifier: BSD-3-Clause
// Bit counts of table and region choices (PairBits): costs against
// huffman_bits' per-region count, the table an encoder tries for each
// largest magnitude, and the division search against an exhaustive one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "format/huffman_bits.h"
#include "format/pair_bits.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

constexpr uint32_t MPEG1_44K = 0xFFFB9064;
constexpr uint32_t MPEG2_22K = 0xFFF39064;

int signs(const int16_t* v, int start, int end) {
  int n = 0;
  for (int i = start; i < end; ++i) n += v[i] != 0;
  return n;
}

// Values of 2 * big_values lines: loud low lines fading upwards, escapes
// in every fourth block.
void fill(int16_t (&v)[576], int32_t big_values, int trial, std::mt19937& rng) {
  for (int i = 0; i < 576; ++i) v[i] = 0;
  for (int i = 0; i < 2 * big_values; ++i) {
    const int scale = 1 + (trial % 4 == 0 ? 40 : 12) * (576 - i) / 576;
    int m = static_cast<int>(rng() % static_cast<uint32_t>(scale)) - (i % 7 == 0 ? 0 : scale / 2);
    m = m < 0 ? 0 : m;
    v[i] = static_cast<int16_t>(rng() & 1 ? m : -m);
  }
}

}  // namespace

TEST(PairBits, CheapestTableIsAmongTheTriedTablesAndCountsRight) {
  // Largest magnitude -> the tables an encoder tries.
  const std::vector<std::pair<int, std::vector<int>>> tried = {
      {1, {1}},          {2, {2, 3}},      {3, {5, 6, 7}},  {5, {7, 8, 9}},  {7, {10, 11, 12}},
      {15, {13, 15}},    {16, {16, 24}},   {17, {17, 24}},  {30, {19, 24}},  {300, {22, 29}},
      {8206, {23, 31}}};
  std::mt19937 rng(3);
  for (const auto& [m, tables] : tried) {
    SCOPED_TRACE(m);
    for (int trial = 0; trial < 8; ++trial) {
      int16_t v[576] = {};
      for (int i = 0; i < 40; ++i) v[i] = static_cast<int16_t>(rng() % static_cast<uint32_t>(m + 1));
      v[rng() % 40] = static_cast<int16_t>(-m);
      const PairBits pb(v, 20);
      int32_t bits = -1;
      const int t = pb.cheapest_table(0, 40, &bits);
      ASSERT_NE(std::find(tables.begin(), tables.end(), t), tables.end()) << "table " << t;
      EXPECT_EQ(bits, region_huffman_bits(v, 0, 40, t) - signs(v, 0, 40));
      for (int u : tables) EXPECT_LE(bits, region_huffman_bits(v, 0, 40, u) - signs(v, 0, 40)) << t << " vs " << u;
    }
  }
  int16_t zeros[576] = {};
  EXPECT_EQ(PairBits(zeros, 288).cheapest_table(0, 576), 0);
  int16_t huge[576] = {};
  huge[0] = 9000;  // beyond every table
  EXPECT_EQ(PairBits(huge, 1).cheapest_table(0, 2), -1);
}

TEST(PairBits, CheapestDivisionAgainstExhaustiveSearch) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const uint32_t header = trial % 3 == 2 ? MPEG2_22K : MPEG1_44K;
    GranuleInfo gi{};
    gi.big_values = static_cast<int32_t>(rng() % 289);
    int16_t v[576];
    fill(v, gi.big_values, trial, rng);
    const PairBits pb(v, gi.big_values);
    const auto division_bits = [&](int r0, int r1) {
      GranuleInfo g = gi;
      g.region0_count = r0;
      g.region1_count = r1;
      const SpectrumRegions reg = region_bounds(g, header);
      int32_t total = 0, bits;
      for (int r = 0; r < 3; ++r) {
        if (pb.cheapest_table(reg.start[r], reg.end[r], &bits) < 0) return -1;
        total += bits;
      }
      return total;
    };
    int32_t best = -1;
    int b0 = 0, b1 = 0;
    for (int r0 = 0; r0 < 16; ++r0)
      for (int r1 = 0; r1 < 8; ++r1) {
        const int32_t bits = division_bits(r0, r1);
        if (bits >= 0 && (best < 0 || bits < best)) best = bits, b0 = r0, b1 = r1;
      }
    const RegionDivision d = pb.cheapest_division(header);
    EXPECT_EQ(d.region0_count, b0);
    EXPECT_EQ(d.region1_count, b1);
    // With region0_count fixed: the best region1_count for it.
    const int fixed = static_cast<int>(rng() % 16);
    int32_t best1 = -1;
    int c1 = 0;
    for (int r1 = 0; r1 < 8; ++r1) {
      const int32_t bits = division_bits(fixed, r1);
      if (bits >= 0 && (best1 < 0 || bits < best1)) best1 = bits, c1 = r1;
    }
    const RegionDivision f = pb.cheapest_division(header, fixed);
    EXPECT_EQ(f.region0_count, fixed);
    EXPECT_EQ(f.region1_count, c1);
  }
}

// The division search (prefix sums per band bound, largest magnitudes per
// band, pruning) against a plain one that counts every region of every
// division value by value with region_huffman_bits, on every band layout
// (MPEG-1, 2 and 2.5 at each sampling frequency), big_values on and off the
// band bounds, quiet, loud and escaped granules, free and with each fixed
// region0_count.
TEST(PairBits, CheapestDivisionMatchesPlainCountOnEveryBandLayout) {
  // The tables an encoder tries for a largest magnitude m > 0.
  const auto tried = [](int m) -> std::vector<int> {
    if (m == 1) return {1};
    if (m == 2) return {2, 3};
    if (m == 3) return {5, 6, 7};
    if (m <= 5) return {7, 8, 9};
    if (m <= 7) return {10, 11, 12};
    if (m <= 15) return {13, 15};
    std::vector<int> t;
    for (int family : {16, 24})
      for (int u = family; u < family + 8; ++u)
        if (m - 15 < (1 << pair_table_dims[u][2])) {
          t.push_back(u);
          break;
        }
    return t;
  };
  // Bits of values [start, end) (less signs) with the cheapest tried table; -1 when none holds them.
  const auto region_bits = [&](const int16_t* v, int start, int end) -> int32_t {
    int m = 0;
    for (int i = start; i < end; ++i) m = std::max(m, v[i] < 0 ? -v[i] : static_cast<int>(v[i]));
    if (m == 0) return 0;
    int32_t best = -1;
    for (int t : tried(m)) {
      const int32_t bits = region_huffman_bits(v, start, end, t) - signs(v, start, end);
      if (best < 0 || bits < best) best = bits;
    }
    return best;
  };
  std::mt19937 rng(11);
  for (uint32_t version : {0x00180000u, 0x00100000u, 0x00000000u})  // MPEG-1, 2, 2.5
    for (uint32_t sf = 0; sf < 3; ++sf) {
      const uint32_t header = 0xFFE39064u | version | sf << 10;
      const uint16_t* bound = sfb_long_bounds[sfb_long_row(header)];
      for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(testing::Message() << std::hex << header << std::dec << " trial " << trial);
        GranuleInfo gi{};
        // Every third granule ends on a band bound.
        gi.big_values = trial % 3 == 0 ? bound[1 + rng() % 22] / 2 : static_cast<int32_t>(rng() % 289);
        int16_t v[576];
        fill(v, gi.big_values, trial, rng);
        if (trial % 4 == 1)  // quiet: magnitudes 0 and 1 only
          for (int16_t& x : v) x = static_cast<int16_t>(x > 1 ? 1 : x < -1 ? -1 : x);
        if (trial % 6 == 5 && gi.big_values > 0)  // a large escape
          v[rng() % static_cast<uint32_t>(2 * gi.big_values)] = static_cast<int16_t>(200 + rng() % 3000);
        if (trial == 7 && gi.big_values > 0)  // beyond every table: in region 0, 1 or 2 as the division goes
          v[rng() % static_cast<uint32_t>(2 * gi.big_values)] = 9000;
        const PairBits pb(v, gi.big_values);
        int32_t cost[16][8];
        for (int r0 = 0; r0 < 16; ++r0)
          for (int r1 = 0; r1 < 8; ++r1) {
            GranuleInfo g = gi;
            g.region0_count = r0;
            g.region1_count = r1;
            const SpectrumRegions reg = region_bounds(g, header);
            cost[r0][r1] = 0;
            for (int r = 0; r < 3 && cost[r0][r1] >= 0; ++r) {
              const int32_t bits = region_bits(v, reg.start[r], reg.end[r]);
              cost[r0][r1] = bits < 0 ? -1 : cost[r0][r1] + bits;
            }
          }
        // Lowest counts on a tie.
        const auto lowest = [&](int r0_from, int r0_to) {
          RegionDivision best{r0_from, 0};
          int32_t best_bits = -1;
          for (int r0 = r0_from; r0 <= r0_to; ++r0)
            for (int r1 = 0; r1 < 8; ++r1)
              if (cost[r0][r1] >= 0 && (best_bits < 0 || cost[r0][r1] < best_bits))
                best_bits = cost[r0][r1], best = {r0, r1};
          return best;
        };
        const RegionDivision want = lowest(0, 15), got = pb.cheapest_division(header);
        EXPECT_EQ(got.region0_count, want.region0_count);
        EXPECT_EQ(got.region1_count, want.region1_count);
        for (int r0 = 0; r0 < 16; ++r0) {
          const RegionDivision fixed = pb.cheapest_division(header, r0);
          EXPECT_EQ(fixed.region0_count, r0);
          EXPECT_EQ(fixed.region1_count, lowest(r0, r0).region1_count) << "region0_count " << r0;
        }
      }
    }
}

TEST(PairBits, EdgeBlocks) {
  int16_t v[576] = {};
  GranuleInfo gi{};
  // No pairs, and pairs all zero: every division costs nothing, the lowest wins.
  for (int bv : {0, 288}) {
    gi.big_values = bv;
    const RegionDivision d = PairBits(v, bv).cheapest_division(MPEG1_44K);
    EXPECT_EQ(d.region0_count, 0) << bv;
    EXPECT_EQ(d.region1_count, 0) << bv;
  }
  // Out-of-range big_values and region counts are clamped, not trusted.
  gi.big_values = 100000;
  gi.region0_count = -5;
  v[575] = 3;
  const RegionDivision d = PairBits(v, gi.big_values).cheapest_division(MPEG1_44K, 99);
  EXPECT_GE(d.region0_count, 0);
  EXPECT_LT(d.region0_count, 16);
  EXPECT_GE(d.region1_count, 0);
  EXPECT_LT(d.region1_count, 8);
}

// The per-band sums against the per-value counts: big_values_bits against
// region_huffman_bits over region_bounds' regions, cheapest_region_table
// against cheapest_table and cheapest_region_table_in_range against
// cheapest_table_in_range on the same values, for every table number (those
// without codes, the escape families' shared codes with their own linbits),
// region counts in range and outside it (a damaged record's negative or
// large counts, window switching's 8 / 36), big_values on and off the band
// bounds, on every band layout; a second layout on the same pairs sums anew.
TEST(PairBits, BandSumsMatchPerValueCounts) {
  std::mt19937 rng(17);
  const int32_t counts[][2] = {{0, 0}, {3, 4}, {7, 7}, {15, 7}, {8, 36}, {7, -3}, {-2, 5}, {40, 40}};
  int checked_escapes = 0;
  for (int trial = 0; trial < 90; ++trial) {
    SCOPED_TRACE(trial);
    GranuleInfo gi{};
    gi.big_values = static_cast<int32_t>(trial % 5 == 0 ? 288 : rng() % 289);
    int16_t v[576];
    fill(v, gi.big_values, trial, rng);
    if (trial % 6 == 5 && gi.big_values > 0)
      v[rng() % static_cast<uint32_t>(2 * gi.big_values)] = static_cast<int16_t>(200 + rng() % 3000);
    if (trial % 9 == 4 && gi.big_values > 0)  // the int16 ends, 15 and 16 of either sign
      for (int16_t x : {int16_t{-32768}, int16_t{32767}, int16_t{15}, int16_t{-15}, int16_t{16}, int16_t{-16}})
        v[rng() % static_cast<uint32_t>(2 * gi.big_values)] = x;
    const PairBits pb(v, gi.big_values);
    for (uint32_t version : {0x00180000u, 0x00100000u, 0x00000000u}) {
      const uint32_t header = 0xFFE39064u | version | (static_cast<uint32_t>(trial) % 3) << 10;
      for (const auto& c : counts) {
        gi.region0_count = c[0];
        gi.region1_count = c[1];
        for (int r = 0; r < 3; ++r) gi.table_select[r] = static_cast<int32_t>(rng() % 32);
        if (trial % 7 == 0) gi.table_select[2] = 16 + static_cast<int32_t>(rng() % 16);
        const SpectrumRegions reg = region_bounds(gi, header);
        int32_t want = 0;
        for (int r = 0; r < 3; ++r) want += region_huffman_bits(v, reg.start[r], reg.end[r], gi.table_select[r]);
        EXPECT_EQ(pb.big_values_bits(gi, header), want)
            << std::hex << header << std::dec << " counts " << c[0] << "/" << c[1];
        for (int r = 0; r < 3; ++r) {
          for (int u = 0; u < PAIR_TABLE_COUNT; ++u)
            ASSERT_EQ(pb.cheapest_region_table_in_range(gi, header, r, u),
                      cheapest_table_in_range(v, reg.start[r], reg.end[r], u))
                << "region " << r << " range of table " << u;
          if (reg.start[r] >= reg.end[r]) continue;
          const int t = pb.cheapest_table(reg.start[r], reg.end[r]);
          checked_escapes += t >= 16;
          EXPECT_EQ(pb.cheapest_region_table(gi, header, r), t) << "region " << r;
        }
      }
    }
  }
  EXPECT_GT(checked_escapes, 0);  // the escape tables' linbits were exercised
}
