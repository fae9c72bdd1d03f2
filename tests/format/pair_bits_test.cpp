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
  init_spectrum_tables();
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
  init_spectrum_tables();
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

TEST(PairBits, EdgeBlocks) {
  init_spectrum_tables();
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
