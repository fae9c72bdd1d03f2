// SPDX-License-Identifier: BSD-3-Clause
// The fast model's spectral value model on its own: blocks built to sit on
// every table's bound (the bits below a class coded in one step where none
// can pass the bound, bit by bit where one could), out-of-table values up
// to the int16 ends, count1 tails and both channels of mid/side frames come
// back exactly from a second model instance; and the bits below a class
// cost what their fixed shares of the interval make them cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/frame_record.h"
#include "format/spectrum_codable.h"
#include "format/spectrum_tables.h"
#include "model/arith_coder.h"
#include "model/fast_spectrum_model.h"
#include "model/zeroed_table.h"
#include "support/frame_coding.h"

namespace {

using l3model::ArithCoder;
using l3model::CodedSink;
using l3model::CodedSource;
using l3model::FastSpectrumModel;
using l3model::ZeroedArena;

constexpr uint32_t MPEG1_44K_MS = 0xFFFB9064;  // joint stereo, mid/side on

struct Block {
  int ch;
  int table;      // the table of all three regions
  int big_pairs;  // big_values
  int16_t v[576];
};

// The model's inputs for block k as the record model hands them: the same
// channel's last block and the other channel's (this granule's for channel
// 1, the last one for channel 0).
struct Neighbours {
  int16_t last[2][576] = {};
};

void prepare(FrameRecord& rec, const Block& b) {
  GranuleInfo& gi = rec.granule[0][b.ch];
  std::memset(&gi, 0, sizeof gi);
  gi.big_values = b.big_pairs;
  gi.global_gain = 200 + 3 * b.ch;
  gi.region0_count = 15;
  gi.region1_count = 7;
  for (int r = 0; r < 3; ++r) gi.table_select[r] = b.table;
  gi.count1table_select = b.ch;
  rec.header = MPEG1_44K_MS;
}

// Codes the blocks in order with one model; returns the coded bytes, or
// (decoding) checks each block against the decoded one.
Bytes encode_blocks(const std::vector<Block>& blocks) {
  ZeroedArena arena;
  FastSpectrumModel model(arena);
  auto rec = std::make_unique<FrameRecord>();
  Neighbours nb;
  Bytes out;
  ArithCoder ac;
  ac.start_encoding(CodedSink{&out, bytes_sink_write});
  for (const Block& b : blocks) {
    prepare(*rec, b);
    int16_t v[576], other[576];
    std::memcpy(v, b.v, sizeof v);
    std::memcpy(other, nb.last[b.ch ^ 1], sizeof other);
    model.code_block(ac, v, *rec, 0, b.ch, true, nb.last[b.ch], other, nullptr);
    std::memcpy(nb.last[b.ch], b.v, sizeof v);
  }
  EXPECT_TRUE(ac.finish_encoding());
  return out;
}

// The first block that does not decode back (-1: none), and whether the
// data end where the encoder's did.
int first_wrong_block(const std::vector<Block>& blocks, const Bytes& coded, bool* clean_end) {
  ZeroedArena arena;
  FastSpectrumModel model(arena);
  auto rec = std::make_unique<FrameRecord>();
  Neighbours nb;
  ArithCoder ac;
  BytesSource src{&coded};
  ac.start_decoding(CodedSource{&src, bytes_source_read});
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    prepare(*rec, b);
    int16_t v[576], other[576];
    std::memset(v, 0x5A, sizeof v);
    std::memcpy(other, nb.last[b.ch ^ 1], sizeof other);
    model.code_block(ac, v, *rec, 0, b.ch, true, nb.last[b.ch], other, nullptr);
    if (std::memcmp(v, b.v, sizeof v) != 0) return static_cast<int>(k);
    std::memcpy(nb.last[b.ch], v, sizeof v);
  }
  *clean_end = !ac.failed() && !ac.read_past_end() && ac.unread() == 0;
  return -1;
}

// Magnitudes up to maxmag that sit on the edges of the classes and of the
// bound: 0..3, 2^k - 1, 2^k, 2^k + 1, 3 * 2^(k-1) and one below it, the
// bound and the values just under it, and random ones.
std::vector<int> edge_magnitudes(int maxmag, std::mt19937& rng) {
  std::vector<int> m;
  for (int x = 0; x <= 3 && x <= maxmag; ++x) m.push_back(x);
  for (int k = 2; (1 << k) - 1 <= maxmag; ++k)
    for (int x : {(1 << k) - 1, 1 << k, (1 << k) + 1, 3 << (k - 1), (3 << (k - 1)) - 1})
      if (x <= maxmag) m.push_back(x);
  for (int d = 0; d < 4 && maxmag - d >= 0; ++d) m.push_back(maxmag - d);
  std::uniform_int_distribution<int> any(0, maxmag);
  for (int i = 0; i < 16; ++i) m.push_back(any(rng));
  return m;
}

// Blocks of both channels whose big values cycle through the edge
// magnitudes of `table` (random signs, runs of zeros between), with a
// count1 tail of -1 / 0 / +1.
std::vector<Block> table_blocks(int table, std::mt19937& rng) {
  const int maxmag = pair_table_max_value(table);
  const std::vector<int> mags = edge_magnitudes(maxmag, rng);
  std::vector<Block> blocks;
  for (int k = 0; k < 12; ++k) {
    Block b{};
    b.ch = k & 1;
    b.table = table;
    b.big_pairs = 100 + 40 * (k % 4);
    const int n = 2 * b.big_pairs;
    for (int i = 0; i < n; ++i) {
      const int m = (i / 7 + k) % 5 == 0 ? 0 : mags[(i * 7 + k * 3) % mags.size()];
      b.v[i] = static_cast<int16_t>(rng() & 1 ? -m : m);
    }
    const int tail = 4 * static_cast<int>(rng() % 20);
    for (int i = n; i < n + tail && i < 576; ++i) b.v[i] = static_cast<int16_t>(static_cast<int>(rng() % 3) - 1);
    blocks.push_back(b);
  }
  return blocks;
}

TEST(FastSpectrumModel, BlocksOnEveryTablesBoundComeBack) {
  std::mt19937 rng(11);
  // Every table with code words, so every bound: 1, 2, 3, 5, 7, 15 and
  // 15 + 2^linbits - 1 for linbits 1..13.
  for (int table = 1; table < 32; ++table) {
    if (pair_table_max_value(table) == 0) continue;
    const std::vector<Block> blocks = table_blocks(table, rng);
    for (const Block& b : blocks) {
      auto rec = std::make_unique<FrameRecord>();
      prepare(*rec, b);
      ASSERT_TRUE(spectrum_codable(b.v, rec->granule[0][b.ch], rec->header)) << "table " << table;
    }
    const Bytes coded = encode_blocks(blocks);
    bool clean = false;
    EXPECT_EQ(first_wrong_block(blocks, coded, &clean), -1) << "table " << table;
    EXPECT_TRUE(clean) << "table " << table;
  }
}

TEST(FastSpectrumModel, OutOfTableBlocksUpToTheInt16EndsComeBack) {
  std::mt19937 rng(5);
  const std::vector<int> mags = edge_magnitudes(32767, rng);
  // Values no table holds (so coded against the bound 32768), in both
  // channels, -32768 included; then a block that fits again.
  std::vector<Block> blocks;
  for (int k = 0; k < 8; ++k) {
    Block b{};
    b.ch = k & 1;
    b.table = 1;
    b.big_pairs = 288;
    for (int i = 0; i < 576; ++i) {
      const int m = (i + k) % 3 == 0 ? 0 : mags[(i * 5 + k) % mags.size()];
      b.v[i] = static_cast<int16_t>(rng() & 1 ? -m : m);
    }
    b.v[17 + k] = -32768;
    b.v[575 - k] = 32767;
    blocks.push_back(b);
  }
  std::vector<Block> fitting = table_blocks(24, rng);
  blocks.insert(blocks.end(), fitting.begin(), fitting.begin() + 2);
  const Bytes coded = encode_blocks(blocks);
  bool clean = false;
  EXPECT_EQ(first_wrong_block(blocks, coded, &clean), -1);
  EXPECT_TRUE(clean);
}

// One channel, every value of one class (64..95: five bits below its top
// one) with random signs: the class learns to cost next to nothing, the
// sign costs a bit, the top bit below the class is coded at a fixed 18/32
// for 0, and the four bits under it cost one bit each. So a value costs 5
// bits plus the top bit's: -log2(18/32) = 0.830 in the class's lower half,
// -log2(14/32) = 1.193 in its upper half, 1.011 for random halves. A step
// that gave the bits less than their share of the interval, or the halves
// each other's shares, would cost more.
TEST(FastSpectrumModel, BitsBelowAClassCostTheirFixedShares) {
  struct Case {
    int low, high;  // magnitudes low..high, uniform
    double bits;    // the ideal cost of a value
  };
  const Case cases[] = {{64, 95, 6.011}, {64, 79, 5.830}, {80, 95, 6.193}};
  for (const Case& c : cases) {
    std::mt19937 rng(3);
    std::vector<Block> blocks;
    for (int k = 0; k < 200; ++k) {
      Block b{};
      b.ch = 0;
      b.table = 31;  // bound 15 + 8191
      b.big_pairs = 288;
      for (int i = 0; i < 576; ++i) {
        const int m = c.low + static_cast<int>(rng() % static_cast<uint32_t>(c.high - c.low + 1));
        b.v[i] = static_cast<int16_t>(rng() & 1 ? -m : m);
      }
      blocks.push_back(b);
    }
    const Bytes coded = encode_blocks(blocks);
    bool clean = false;
    ASSERT_EQ(first_wrong_block(blocks, coded, &clean), -1) << c.low << ".." << c.high;
    EXPECT_TRUE(clean);
    const double bits_per_value = 8.0 * static_cast<double>(coded.size()) / (200.0 * 576.0);
    EXPECT_GT(bits_per_value, c.bits - 0.01) << c.low << ".." << c.high;
    EXPECT_LT(bits_per_value, c.bits + 0.04) << c.low << ".." << c.high;
  }
}

}  // namespace
