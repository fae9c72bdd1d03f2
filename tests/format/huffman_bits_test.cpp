// SPDX-License-Identifier: BSD-3-Clause
// The Huffman code length of a granule's values: granules whose codes are
// read off the standard's tables by hand, and generated MPEG-1 frames,
// whose part2_3_length the generator counted with its own tables.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/frame_header.h"
#include "format/huffman_bits.h"
#include "format/scale_factor_bands.h"
#include "format/spectrum_codable.h"
#include "format/spectrum_tables.h"
#include "support/frame_generator.h"

namespace {

constexpr uint32_t MPEG1_44K = 0xFFFB9064;

// Region 0 runs over values [0, 36) at 44.1 kHz; regions 1 and 2 are empty
// unless big_values reaches past 18.
GranuleInfo granule(int big_values, int table0, int count1_table) {
  GranuleInfo gi{};
  gi.big_values = big_values;
  gi.region0_count = 7;
  gi.region1_count = 3;
  gi.table_select[0] = table0;
  gi.count1table_select = count1_table;
  return gi;
}

}  // namespace

TEST(HuffmanBits, HandCountedGranules) {
  struct Case {
    const char* what;
    GranuleInfo gi;
    std::vector<std::pair<int, int>> values;  // index, value; the rest zero
    int32_t bits;
  };
  const Case cases[] = {
      {"nothing coded", granule(0, 1, 0), {}, 0},
      // Table 1: (0,0) "1", (0,1) "001", (1,0) "01", (1,1) "000".
      {"table 1 pairs with signs", granule(3, 1, 0), {{0, 1}, {1, -1}, {3, 1}, {4, -1}},
       3 + 2 + 3 + 1 + 2 + 1},
      // Table 0 codes no bits whatever its values.
      {"table 0", granule(2, 0, 0), {{0, 5}}, 0},
      // Count1 table A: 0000 "1" (1 bit), 0001 "0101" (4) plus a sign; the
      // zero quadruple after the last nonzero value is not coded.
      {"count1 table A", granule(0, 1, 0), {{7, -1}}, 1 + 4 + 1},
      // Count1 table B: four bits a quadruple, plus a sign per nonzero value.
      {"count1 table B", granule(0, 1, 1), {{0, 1}, {3, -1}, {8, 1}}, 4 + 2 + 4 + 4 + 1},
      {"last quadruple at 572", granule(0, 1, 1), {{575, 1}}, 144 * 4 + 1},
  };
  for (const Case& c : cases) {
    int16_t v[576] = {};
    for (const auto& [i, x] : c.values) v[i] = static_cast<int16_t>(x);
    EXPECT_EQ(huffman_bits(v, c.gi, MPEG1_44K), c.bits) << c.what;
  }
}

// The cheaper count1 table for the quadruples from a start: sparse
// quadruples favour table A (0000 in one bit), dense ones table B (four bits
// for any pattern), a tie and an empty range table A.
TEST(HuffmanBits, CheapestCount1Table) {
  struct Case {
    const char* what;
    int start;
    std::vector<int> nonzero;  // lines holding a 1
    int32_t a, b;              // bits in table A and B, signs included
    int table;
  };
  const Case cases[] = {
      {"nothing from start", 8, {2}, 0, 0, 0},
      {"one sparse value (0000, 0000, 0001)", 0, {11}, 1 + 1 + 4 + 1, 4 + 4 + 4 + 1, 0},
      {"dense quadruples (1111, 1111)", 0, {0, 1, 2, 3, 4, 5, 6, 7}, 6 + 6 + 8, 4 + 4 + 8, 1},
      {"tie (0001 alone)", 4, {7}, 4 + 1, 4 + 1, 0},
      {"quadruples counted from the start (1111 at 2)", 2, {2, 3, 4, 5}, 6 + 4, 4 + 4, 1},
  };
  for (const Case& c : cases) {
    int16_t v[576] = {};
    for (int i : c.nonzero) v[i] = 1;
    const Count1Bits bits = count1_bits(v, c.start);
    EXPECT_EQ(bits.in_table[0], c.a) << c.what;
    EXPECT_EQ(bits.in_table[1], c.b) << c.what;
    EXPECT_EQ(cheapest_count1_table(v, c.start), c.table) << c.what;
  }
}

// count1_bits against a plain count quadruple by quadruple (pattern from
// the nonzero flags, first value highest, plus its sign bits) up to the
// last nonzero value: starts on and off a multiple of four, the last
// nonzero value anywhere (at 575 too, in a quadruple past the values),
// sparse and dense flags, values other than +-1.
TEST(HuffmanBits, Count1BitsMatchPlainCount) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    int16_t v[576] = {};
    const int start = trial % 7 == 0 ? 574 : 2 * static_cast<int>(rng() % 289);
    const int end = trial % 5 == 0 ? 576 : start + static_cast<int>(rng() % static_cast<uint32_t>(577 - start));
    const uint32_t density = 1 + rng() % 8;
    for (int i = 0; i < 576; ++i)
      if (i < end && rng() % 8 < density) v[i] = static_cast<int16_t>(rng() % 3 == 0 ? -1 : 1 + rng() % 2);
    if (trial % 3 == 0) v[575] = 1;
    int last = 576;
    while (last > start && v[last - 1] == 0) --last;
    int32_t want[2] = {0, 0};
    for (int i = start; i < last; i += 4) {
      int pattern = 0, ones = 0;
      for (int k = 0; k < 4; ++k) {
        const int nz = i + k < 576 && v[i + k] != 0;
        pattern = pattern * 2 + nz;
        ones += nz;
      }
      for (int t = 0; t < 2; ++t) want[t] += count1_source_hlen[t][pattern] + ones;
    }
    const Count1Bits got = count1_bits(v, start);
    EXPECT_EQ(got.in_table[0], want[0]) << "start " << start;
    EXPECT_EQ(got.in_table[1], want[1]) << "start " << start;
  }
}

// Escapes: in a table with linbits every magnitude from 15 up takes the
// code of 15 and the linbits; the same granule's bits grow by exactly them.
TEST(HuffmanBits, LinbitsFollowTheTable) {
  for (int t = 16; t < 32; ++t) {
    const int linbits = pair_table_dims[t][2];
    int16_t v[576] = {};
    const GranuleInfo gi = granule(1, t, 0);
    v[0] = 14;
    const int32_t below = huffman_bits(v, gi, MPEG1_44K);
    v[0] = 15;
    const int32_t at = huffman_bits(v, gi, MPEG1_44K);
    v[0] = static_cast<int16_t>(-(15 + (1 << linbits) - 1));
    EXPECT_EQ(huffman_bits(v, gi, MPEG1_44K), at) << "table " << t;
    EXPECT_EQ(at - below, pair_code_length[t][15 * 16] - pair_code_length[t][14 * 16] + linbits) << "table " << t;
  }
}

// Every granule of a generated MPEG-1 stream: its scale-factor bits and
// Huffman bits add up to part2_3_length, less the all-zero count1
// quadruples that the generator may code after the last nonzero value;
// and its values are codable.
TEST(HuffmanBits, GeneratedGranulesAddUpToPart23Length) {
  std::set<std::string> exact;
  for (uint32_t seed = 300; seed < 340; ++seed) {
    GeneratorOptions o;
    o.version = 0;
    o.frames = 12;
    const GeneratedStream gen = generate_stream(seed, o);
    for (const FrameRecord& r : gen.frames) {
      for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < header_channels(r.header); ++ch) {
          const GranuleInfo& g = r.granule[gr][ch];
          if (g.part2_3_length == 0) continue;
          const SpectrumBlock& block = r.spectrum[gr][ch];
          int16_t v[576];
          for (int i = 0; i < 576; ++i) v[i] = block.v[i];
          const int32_t rest = g.part2_3_length - mpeg1_part2_bits(g, scfsi_reused_groups(r, ch), gr) - huffman_bits(v, g, r.header);
          const int zero_quad = count1_source_hlen[g.count1table_select][0];
          SCOPED_TRACE(testing::Message() << "seed " << seed << " granule " << gr << " channel " << ch);
          EXPECT_GE(rest, 0);
          EXPECT_EQ(rest % zero_quad, 0);
          EXPECT_TRUE(spectrum_codable(block, g, r.header));
          if (rest != 0) continue;
          const bool shortb = g.window_switching_flag && g.block_type == 2;
          const bool reuse = gr == 1 && !shortb && (r.scfsi[ch][0] | r.scfsi[ch][1] | r.scfsi[ch][2] | r.scfsi[ch][3]);
          exact.insert(shortb ? (g.mixed_block_flag ? "mixed" : "short") : reuse ? "long, scfsi reuse" : "long");
        }
    }
  }
  // Exact sums for every kind of granule, so that a wrong count cannot hide
  // behind the zero quadruples.
  EXPECT_EQ(exact, (std::set<std::string>{"long", "long, scfsi reuse", "short", "mixed"}));
}

// The record model codes a region's table within its range (tables of the
// same largest magnitude) as the one that codes the values in the fewest bits.
TEST(HuffmanBits, TableChoiceWithinARange) {
  const std::pair<int, int> first_of_range[] = {{0, 0},  {4, 0},   {14, 0},  {1, 1},   {3, 2},   {6, 5},
                                                {9, 7},  {12, 10}, {15, 13}, {24, 19}, {26, 20}, {28, 21},
                                                {31, 23}, {17, 17}, {25, 25}, {30, 30}};
  for (const auto& [t, first] : first_of_range) EXPECT_EQ(range_first_table(t), first) << "table " << t;

  // Zeros: table 2 codes (0,0) in 1 bit, table 3 in 2; tables 0, 4 and 14
  // code nothing, the lowest wins the tie.
  int16_t v[576] = {};
  EXPECT_EQ(cheapest_table_in_range(v, 0, 36, 3), 2);
  EXPECT_EQ(cheapest_table_in_range(v, 0, 36, 14), 0);
  // Magnitudes 0..2 in [0, 32), with escapes of 40 in [32, 64): the choice
  // is in the range and no table of the range codes the region in fewer bits.
  for (int i = 0; i < 64; ++i) {
    const int m = i >= 32 && i % 11 == 0 ? 40 : (i * 5) % 3;
    v[i] = static_cast<int16_t>(i % 3 ? m : -m);
  }
  for (int t : {2, 5, 7, 10, 13, 16, 19, 21, 24, 28}) {
    const int lo = t < 16 ? 0 : 32, hi = lo + 32;
    const int c = cheapest_table_in_range(v, lo, hi, t);
    ASSERT_EQ(pair_table_max_value(c), pair_table_max_value(t)) << "table " << t;
    for (int u = 0; u < PAIR_TABLE_COUNT; ++u) {
      if (pair_table_max_value(u) != pair_table_max_value(t)) continue;
      EXPECT_LE(region_huffman_bits(v, lo, hi, c), region_huffman_bits(v, lo, hi, u)) << t << " vs " << u;
    }
  }
}
