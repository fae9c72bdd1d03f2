// SPDX-License-Identifier: BSD-3-Clause
// Spectral code tables: completeness of every code, agreement of the derived
// lookup forms with the hlen/hcod data, band boundaries and region bounds.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

int code_count(int t) { return pair_table_dims[t][0] * pair_table_dims[t][1]; }

// True when no code word is a prefix of another one.
bool prefix_free(const std::vector<std::pair<int, uint32_t>>& words) {
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = 0; j < words.size(); ++j) {
      if (i == j || words[i].first > words[j].first) continue;
      if (words[j].second >> (words[j].first - words[i].first) == words[i].second) return false;
    }
  return true;
}

// Reads count1 table A through count1a_tree from an MSB-first bit source.
template <class Next>
int tree_pattern(Next next) {
  if (next()) return 0;
  const int u = next() << 2 | next() << 1 | next();
  if (u >= 4) return count1a_tree[u - 4];
  const int s = 2 * u + next();
  if (s >= 3) return count1a_tree[4 + s - 3];
  return count1a_tree[9 + 2 * s + next()];
}

// Follows the decoder's lookup rows for the bits at the top of `bits`;
// returns x << 4 | y and sets `used` to the bits consumed.
int walk_fast_rows(int t, uint64_t bits, int& used) {
  const uint16_t* rows = pair_fast_table + pair_fast_root[t];
  int width = pair_fast_root_bits[t];
  uint32_t e = rows[bits >> (64 - width)];
  used = 0;
  while (e & 0x8000) {
    bits <<= width;
    used += width;
    width = (e >> 12) & 7;
    e = rows[(e & 0xFFF) + (bits >> (64 - width))];
  }
  used += (e >> 8) & 15;
  if (e & 0x4000) {
    // A complete entry also consumed the sign bits that follow the code word;
    // they must be the stream's own bits.
    const int x = (e >> 4) & 15, y = e & 15;
    const int signs = (x != 0) + (y != 0);
    used -= signs;
    const uint64_t after = bits << (((e >> 8) & 15) - signs);  // stream after the code word
    int k = 0;
    if (x != 0 && static_cast<int>((after >> (63 - k++)) & 1) != static_cast<int>((e >> 13) & 1)) return -1;
    if (y != 0 && static_cast<int>((after >> (63 - k++)) & 1) != static_cast<int>((e >> 12) & 1)) return -1;
  }
  return static_cast<int>(e & 0xFF);
}

uint32_t header_for_row(int row) {
  static const uint32_t version_bits[3] = {3, 2, 0};  // MPEG-1, MPEG-2, MPEG-2.5
  return 0xFFE00000u | version_bits[row / 3] << 19 | 1u << 17 | static_cast<uint32_t>(row % 3) << 10;
}

}  // namespace

TEST(SpectrumTables, BigValuesTablesAreCompletePrefixCodes) {
  const int xlen[32] = {0, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16,
                        16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
  const int linbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
  int longest = 0;
  for (int t = 0; t < PAIR_TABLE_COUNT; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(pair_table_dims[t][0], xlen[t]);
    EXPECT_EQ(pair_table_dims[t][1], xlen[t]);
    EXPECT_EQ(pair_table_dims[t][2], linbits[t]);
    const PairCodeSource& src = pair_code_source[t];
    if (xlen[t] == 0) {
      EXPECT_EQ(src.hlen, nullptr);
      continue;
    }
    ASSERT_NE(src.hlen, nullptr);
    // Kraft sum exactly 1 (in units of 2^-19) plus prefix freedom: a complete
    // code, so every bit string starts with exactly one code word.
    uint64_t kraft = 0;
    std::vector<std::pair<int, uint32_t>> words;
    for (int i = 0; i < code_count(t); ++i) {
      const int len = src.hlen[i];
      ASSERT_GE(len, 1);
      ASSERT_LE(len, 19);
      ASSERT_LT(src.hcod[i], 1u << len);
      kraft += uint64_t{1} << (19 - len);
      words.emplace_back(len, src.hcod[i]);
      longest = std::max(longest, len);
    }
    EXPECT_EQ(kraft, uint64_t{1} << 19);
    EXPECT_TRUE(prefix_free(words));
  }
  EXPECT_EQ(longest, 19);
  // Linbits tables share the code words of tables 16 and 24.
  for (int t = 17; t < 24; ++t) EXPECT_EQ(pair_code_source[t].hlen, pair_code_source[16].hlen);
  for (int t = 25; t < 32; ++t) EXPECT_EQ(pair_code_source[t].hcod, pair_code_source[24].hcod);
}

TEST(SpectrumTables, Count1TablesAreCompleteAndTreeDecodesTableA) {
  for (int table = 0; table < 2; ++table) {
    SCOPED_TRACE(table);
    uint32_t kraft = 0;
    std::vector<std::pair<int, uint32_t>> words;
    for (int p = 0; p < 16; ++p) {
      kraft += 1u << (6 - count1_source_hlen[table][p]);
      words.emplace_back(count1_source_hlen[table][p], count1_source_hcod[table][p]);
    }
    EXPECT_EQ(kraft, 64u);
    EXPECT_TRUE(prefix_free(words));
  }
  for (int p = 0; p < 16; ++p) {
    const int len = count1_source_hlen[0][p];
    const uint32_t code = count1_source_hcod[0][p];
    int used = 0;
    const int got = tree_pattern([&] { return static_cast<int>(code >> (len - ++used) & 1); });
    EXPECT_EQ(got, p) << "pattern " << p;
    EXPECT_EQ(used, len) << "pattern " << p;
  }
}

TEST(SpectrumTables, EncoderRowsAndSearchRowsAgreeWithCodeData) {
  for (int t = 0; t < PAIR_TABLE_COUNT; ++t) {
    SCOPED_TRACE(t);
    const PairCodeSource& src = pair_code_source[t];
    const int n = code_count(t);
    const int ylen = pair_table_dims[t][1];
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(pair_code_length[t][i], i < n ? src.hlen[i] : 0);
      EXPECT_EQ(pair_code_bits[t][i], i < n ? src.hcod[i] : 0u);
    }
    // Search row: n ascending packed entries, each one code word, then zeros.
    for (int k = 0; k < n; ++k) {
      const uint32_t e = pair_decode_table[t][k];
      if (k > 0) {
        EXPECT_LT(pair_decode_table[t][k - 1], e);
      }
      const uint32_t u = e >> 8;
      const int len = std::bit_width(u) - 1;
      const int x = (e >> 4) & 15, y = e & 15;
      ASSERT_LT(x * ylen + y, n);
      EXPECT_EQ(len, src.hlen[x * ylen + y]);
      EXPECT_EQ(u - (1u << len), src.hcod[x * ylen + y]);
    }
    for (int k = n; k < 257; ++k) EXPECT_EQ(pair_decode_table[t][k], 0u);
  }
}

TEST(SpectrumTables, Count1CodeTableEntriesDecodeToTheirQuadruple) {
  // The example of table A: (0, 0, 0, -1) is code 0101 and sign 1.
  EXPECT_EQ(count1_code_table[0][0x03], (5 << 10) | 0b01011);
  // Table B codes every all-zero quadruple as 1111.
  EXPECT_EQ(count1_code_table[1][0x00], (4 << 10) | 0b1111);
  for (int table = 0; table < 2; ++table) {
    for (int index = 0; index < 256; ++index) {
      SCOPED_TRACE(testing::Message() << "table " << table << " index " << index);
      bool has_two = false;
      for (int k = 0; k < 4; ++k) has_two |= ((index >> (2 * k)) & 3) == 2;
      const uint32_t e = count1_code_table[table][index];
      if (has_two) {
        EXPECT_EQ(e, 0u);
        continue;
      }
      // Read the entry back the way the stream is read: pattern, then signs.
      const int len = static_cast<int>(e >> 10);
      const uint32_t bits = e & 1023;
      ASSERT_GE(len, 1);
      ASSERT_LE(len, 10);
      ASSERT_LT(bits, 1u << len);
      int used = 0;
      auto next = [&] { return used < len ? static_cast<int>(bits >> (len - ++used) & 1) : (++used, 1); };
      int pattern;
      if (table == 1) {
        pattern = 0;
        for (int k = 0; k < 4; ++k) pattern = pattern << 1 | next();
        pattern ^= 15;
      } else {
        pattern = tree_pattern(next);
      }
      int rebuilt = 0;
      for (int k = 3; k >= 0; --k)
        if (pattern >> k & 1) rebuilt |= (next() ? 3 : 1) << (2 * k);
      EXPECT_EQ(rebuilt, index);
      EXPECT_EQ(used, len);
    }
  }
}

TEST(SpectrumTables, FastLookupsResolveEveryCodeWord) {
  EXPECT_LE(pair_fast_used, PAIR_FAST_CAPACITY);
  std::mt19937_64 rng(11);
  for (int t = 0; t < PAIR_TABLE_COUNT; ++t) {
    const PairCodeSource& src = pair_code_source[t];
    if (src.hlen == nullptr) continue;
    const int ylen = pair_table_dims[t][1];
    for (int i = 0; i < code_count(t); ++i) {
      const int len = src.hlen[i];
      // Whatever follows the code word must not change what is found.
      for (uint64_t tail : {uint64_t{0}, ~uint64_t{0}, rng(), rng()}) {
        const uint64_t bits = uint64_t{src.hcod[i]} << (64 - len) | tail >> len;
        int used = 0;
        const int xy = walk_fast_rows(t, bits, used);
        ASSERT_EQ(xy, (i / ylen) << 4 | (i % ylen)) << "table " << t << " index " << i;
        ASSERT_EQ(used, len) << "table " << t << " index " << i;
      }
    }
  }
  // Quadruple lookup: the entry for any 10-bit string is the quadruple whose
  // code and signs begin the string.
  for (int table = 0; table < 2; ++table)
    for (uint32_t s = 0; s < 1024; ++s) {
      const uint32_t f = count1_fast_table[table][s];
      const uint32_t e = count1_code_table[table][f & 0xFF];
      const uint32_t len = f >> 8;
      ASSERT_EQ(e >> 10, len) << s;
      ASSERT_EQ(s >> (10 - len), e & 1023) << s;
    }
}

TEST(SpectrumTables, LongBlockBandBoundaries) {
  for (int row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(sfb_long_bounds[row][0], 0);
    EXPECT_EQ(sfb_long_bounds[row][22], 576);
    for (int k = 1; k < 23; ++k) {
      EXPECT_LT(sfb_long_bounds[row][k - 1], sfb_long_bounds[row][k]);
      EXPECT_EQ(sfb_long_bounds[row][k] % 2, 0);  // pairs never straddle a region
    }
  }
  const uint16_t row4[23] = {0,  6,  12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
                             114, 136, 162, 194, 232, 278, 330, 394, 464, 540, 576};
  const uint16_t row8[23] = {0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
                             232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576};
  EXPECT_EQ(std::memcmp(sfb_long_bounds[4], row4, sizeof row4), 0);
  EXPECT_EQ(std::memcmp(sfb_long_bounds[8], row8, sizeof row8), 0);
  for (int row : {5, 6, 7}) EXPECT_EQ(std::memcmp(sfb_long_bounds[row], sfb_long_bounds[3], 46), 0) << row;
  // Spot values of the MPEG-1 and 22.05 kHz rows.
  EXPECT_EQ(sfb_long_bounds[0][21], 418);
  EXPECT_EQ(sfb_long_bounds[1][20], 330);
  EXPECT_EQ(sfb_long_bounds[2][21], 550);
  EXPECT_EQ(sfb_long_bounds[3][12], 116);
}

TEST(SpectrumRegions, RowFollowsVersionAndSampleRate) {
  for (int row = 0; row < 9; ++row) EXPECT_EQ(sfb_long_row(header_for_row(row)), row);
}

TEST(SpectrumRegions, BoundsFromRegionCounts) {
  struct Case {
    int row, big_values, region0, region1;
    SpectrumRegions want;
  };
  const Case cases[] = {
      // 44.1 kHz: region 1 starts at bound 7 + 1 (36), region 2 at bound 7 + 3 + 2 (74).
      {0, 200, 7, 3, {{0, 36, 74}, {36, 74, 400}, 400}},
      // Region starts are capped at N.
      {0, 10, 7, 3, {{0, 20, 20}, {20, 20, 20}, 20}},
      {0, 0, 15, 7, {{0, 0, 0}, {0, 0, 0}, 0}},
      // Window switching: region1_count 22 puts region 2 at bound 22, empty.
      {0, 288, 7, 22, {{0, 36, 576}, {36, 576, 576}, 576}},
      {4, 150, 5, 22, {{0, 36, 300}, {36, 300, 300}, 300}},
      // Sum of counts beyond 20 clamps to bound 22.
      {3, 288, 15, 7, {{0, 238, 576}, {238, 576, 576}, 576}},
      // The 24 kHz row's 330 and the 8 kHz row.
      {4, 288, 15, 1, {{0, 232, 330}, {232, 330, 576}, 576}},
      {8, 250, 0, 0, {{0, 12, 24}, {12, 24, 500}, 500}},
  };
  for (const Case& c : cases) {
    GranuleInfo gi{};
    gi.big_values = c.big_values;
    gi.region0_count = c.region0;
    gi.region1_count = c.region1;
    const SpectrumRegions got = region_bounds(gi, header_for_row(c.row));
    SCOPED_TRACE(testing::Message() << "row " << c.row << " bv " << c.big_values << " r0 " << c.region0
                                    << " r1 " << c.region1);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(got.start[r], c.want.start[r]) << r;
      EXPECT_EQ(got.end[r], c.want.end[r]) << r;
    }
    EXPECT_EQ(got.count1_start, c.want.count1_start);
  }
}
