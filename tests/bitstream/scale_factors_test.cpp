// SPDX-License-Identifier: BSD-3-Clause
// Scale factors: the MPEG-2 scalefac_compress tables, scfsi reuse, empty
// granules, the intensity-stereo table of the second channel, and bit-exact
// reading and writing of the MPEG-1 and MPEG-2 syntaxes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"
#include "format/lsf_scalefac_tables.h"
#include "bitstream/scale_factors.h"
#include "format/spectrum_tables.h"
#include "support/test_support.h"

namespace {

constexpr int32_t OUT_START = 8 * 16384;

// Stream bits, first bit first.
struct BitString {
  std::vector<uint8_t> bits;
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  }
  Bytes bytes() const {
    Bytes out((bits.size() + 7) / 8);
    for (size_t k = 0; k < bits.size(); ++k) out[k / 8] = static_cast<uint8_t>(out[k / 8] | bits[k] << (7 - k % 8));
    return out;
  }
};

void prepare(CodecState& s, uint32_t header) {
  std::memset(static_cast<void*>(&s.rec), 0, sizeof s.rec);
  s.rec.header = header;
}

// Puts `bytes` into the input window; the reader starts at their first bit.
void load_window(CodecState& s, const Bytes& bytes) {
  load_input_window(s, bytes);
  s.direction = DIR_READ;
}

void reset_out(CodecState& s) {
  reset_output_buffer(s, OUT_START);
  s.direction = DIR_WRITE;
}

// The first n bits written from OUT_START on, in stream order.
std::vector<uint8_t> written_bits(CodecState& s, int n) {
  std::vector<uint8_t> out;
  for (int k = 0; k < n; ++k) {
    const int32_t p = OUT_START - 1 - k;
    out.push_back((s.out_bit_buffer[p >> 3] >> (p & 7)) & 1);
  }
  return out;
}

bool out_buffer_clear(CodecState& s) {
  for (uint8_t b : s.out_bit_area)
    if (b) return false;
  return true;
}

constexpr uint32_t MPEG1_MONO = 0xFFFB90C0u;
constexpr uint32_t MPEG1_STEREO = 0xFFFB9000u;
constexpr uint32_t MPEG2_MONO = 0xFFF390C0u;
constexpr uint32_t MPEG2_JOINT = 0xFFF39040u;     // joint stereo, mode_extension 0
constexpr uint32_t MPEG2_INTENSITY = 0xFFF39050u;  // joint stereo, intensity_stereo bit set

constexpr int SLEN1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr int SLEN2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

struct LsfLengths {
  int slen[4];
  int table;
};

// Scale-factor lengths and nr_of_sfb table of an MPEG-2 scalefac_compress,
// for the normal table or the intensity-stereo one of the second channel.
LsfLengths lsf_lengths(int c, bool intensity_channel) {
  if (intensity_channel) {
    const int i = c >> 1;
    if (i < 180) return {{i / 36, i % 36 / 6, i % 6, 0}, 3};
    if (i < 244) return {{(i - 180) >> 4, ((i - 180) >> 2) & 3, (i - 180) & 3, 0}, 4};
    return {{(i - 244) / 3, (i - 244) % 3, 0, 0}, 5};
  }
  if (c < 400) return {{(c >> 4) / 5, (c >> 4) % 5, (c & 15) >> 2, c & 3}, 0};
  if (c < 500) return {{((c - 400) >> 2) / 5, ((c - 400) >> 2) % 5, (c - 400) & 3, 0}, 1};
  return {{(c - 500) / 3, (c - 500) % 3, 0, 0}, 2};
}

uint32_t lsf_entry(int s0, int s1, int s2, int s3, int table, int preflag) {
  return static_cast<uint32_t>(s0 | s1 << 3 | s2 << 6 | s3 << 9 | table << 12 | preflag << 15);
}

}  // namespace

TEST(LsfTables, EntriesFollowTheScalefacCompressRule) {
  struct Case {
    bool intensity;
    int index;
    uint32_t entry;
  };
  const Case cases[] = {
      {false, 0, lsf_entry(0, 0, 0, 0, 0, 0)},   {false, 123, lsf_entry(1, 2, 2, 3, 0, 0)},
      {false, 360, lsf_entry(4, 2, 2, 0, 0, 0)}, {false, 361, lsf_entry(4, 2, 2, 1, 0, 0)},
      {false, 399, lsf_entry(4, 4, 3, 3, 0, 0)}, {false, 400, lsf_entry(0, 0, 0, 0, 1, 0)},
      {false, 437, lsf_entry(1, 4, 1, 0, 1, 0)}, {false, 499, lsf_entry(4, 4, 3, 0, 1, 0)},
      {false, 500, lsf_entry(0, 0, 0, 0, 2, 1)}, {false, 505, lsf_entry(1, 2, 0, 0, 2, 1)},
      {false, 511, lsf_entry(3, 2, 0, 0, 2, 1)}, {true, 0, lsf_entry(0, 0, 0, 0, 3, 0)},
      {true, 100, lsf_entry(2, 4, 4, 0, 3, 0)},  {true, 179, lsf_entry(4, 5, 5, 0, 3, 0)},
      {true, 180, lsf_entry(0, 0, 0, 0, 4, 0)},  {true, 201, lsf_entry(1, 1, 1, 0, 4, 0)},
      {true, 243, lsf_entry(3, 3, 3, 0, 4, 0)},  {true, 244, lsf_entry(0, 0, 0, 0, 5, 0)},
      {true, 255, lsf_entry(3, 2, 0, 0, 5, 0)},
  };
  for (const Case& c : cases) {
    const uint32_t got = c.intensity ? lsf_is_sfc_table[c.index] : lsf_sfc_table[c.index];
    EXPECT_EQ(got, c.entry) << (c.intensity ? "intensity table " : "table ") << c.index;
  }
  // preflag is set exactly for scalefac_compress 500-511.
  for (int c = 0; c < 512; ++c) EXPECT_EQ((lsf_sfc_table[c] >> 15) & 1, c >= 500 ? 1u : 0u) << c;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lsf_is_sfc_table[i] >> 15, 0u) << i;
}

// Granule 1 reuses the scale factors of the scfsi bands whose bit is set:
// no bits, granule 0's entries copied, in both directions.
TEST(ScaleFactors, ScfsiReuseCopiesGranuleZero) {
  TestState state;
  CodecState& s = *state;
  static constexpr int BAND_START[5] = {0, 6, 11, 16, 21};
  std::mt19937 rng(3);
  for (int pattern : {0xF, 0xA, 0x5, 0x1, 0x8}) {
    prepare(s, MPEG1_MONO);
    FrameRecord& r = s.rec;
    for (int b = 0; b < 4; ++b) r.scfsi[0][b] = (pattern >> (3 - b)) & 1;
    r.granule[0][0].scalefac_compress = 15;  // slen 4 and 3
    r.granule[1][0].scalefac_compress = 7;   // slen 1 and 3
    BitString coded;
    uint16_t g0[21], g1[21];
    for (int sfb = 0; sfb < 21; ++sfb) {
      const int len = sfb < 11 ? 4 : 3;
      g0[sfb] = static_cast<uint16_t>(rng() & ((1u << len) - 1));
      coded.put(g0[sfb], len);
    }
    r.granule[0][0].part2_3_length = static_cast<int32_t>(coded.bits.size());
    const size_t g1_start = coded.bits.size();
    for (int b = 0; b < 4; ++b)
      for (int sfb = BAND_START[b]; sfb < BAND_START[b + 1]; ++sfb) {
        const int len = sfb < 11 ? 1 : 3;
        g1[sfb] = r.scfsi[0][b] ? g0[sfb] : static_cast<uint16_t>(rng() & ((1u << len) - 1));
        if (!r.scfsi[0][b]) coded.put(g1[sfb], len);
      }
    // Granule 1 ends with two all-zero quadruples of count1 table B, so it
    // has bits even when every band is reused.
    r.granule[1][0].count1table_select = 1;
    coded.put(0xFF, 8);
    r.granule[1][0].part2_3_length = static_cast<int32_t>(coded.bits.size() - g1_start);
    const std::string label = "scfsi pattern " + std::to_string(pattern);

    load_window(s, coded.bytes());
    const int32_t start = s.in_bitpos;
    EXPECT_EQ(mpeg1_main_data(s), 0) << label;
    EXPECT_EQ(start - s.in_bitpos, static_cast<int32_t>(coded.bits.size())) << label;
    for (int sfb = 0; sfb < 21; ++sfb) {
      EXPECT_EQ(r.scalefac[0][0].v[sfb], g0[sfb]) << label << " sfb " << sfb;
      EXPECT_EQ(r.scalefac[1][0].v[sfb], g1[sfb]) << label << " sfb " << sfb;
    }

    // Writing: granule 1's reused entries hold something else beforehand;
    // the writer copies granule 0's over them and codes no bits for them.
    for (int b = 0; b < 4; ++b)
      for (int sfb = BAND_START[b]; r.scfsi[0][b] && sfb < BAND_START[b + 1]; ++sfb) r.scalefac[1][0].v[sfb] = 0x1234;
    reset_out(s);
    mpeg1_main_data(s);
    EXPECT_EQ(OUT_START - s.out_bitpos, static_cast<int32_t>(coded.bits.size())) << label;
    EXPECT_EQ(written_bits(s, static_cast<int>(coded.bits.size())), coded.bits) << label;
    for (int sfb = 0; sfb < 21; ++sfb) EXPECT_EQ(r.scalefac[1][0].v[sfb], g1[sfb]) << label << " sfb " << sfb;
  }
}

// With short blocks scfsi plays no part: every short scale factor is coded.
TEST(ScaleFactors, ScfsiIgnoredWithShortBlocks) {
  TestState state;
  CodecState& s = *state;
  for (int mixed : {0, 1}) {
    prepare(s, MPEG1_MONO);
    FrameRecord& r = s.rec;
    for (int b = 0; b < 4; ++b) r.scfsi[0][b] = 1;
    GranuleInfo& g = r.granule[1][0];
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.mixed_block_flag = mixed;
    g.scalefac_compress = 10;  // slen 2 and 3
    for (int i = 0; i < 78; ++i) r.scalefac[0][0].v[i] = 1;  // granule 0 is not coded (part2_3_length 0)
    BitString coded;
    std::vector<std::pair<int, uint16_t>> expected;  // entry, value
    uint16_t next = 0;
    if (mixed) {
      for (int sfb = 0; sfb < 8; ++sfb) {
        expected.push_back({sfb, static_cast<uint16_t>(next++ & 3)});
        coded.put(expected.back().second, 2);
      }
    }
    for (int sfb = mixed ? 3 : 0; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w) {
        const int len = sfb < 6 ? 2 : 3;
        expected.push_back({39 + 3 * sfb + w, static_cast<uint16_t>(next++ & ((1 << len) - 1))});
        coded.put(expected.back().second, len);
      }
    EXPECT_EQ(coded.bits.size(), mixed ? 16u + 9 * 2 + 18 * 3 : 18u * 2 + 18 * 3);
    g.part2_3_length = static_cast<int32_t>(coded.bits.size());
    load_window(s, coded.bytes());
    const int32_t start = s.in_bitpos;
    mpeg1_main_data(s);
    EXPECT_EQ(start - s.in_bitpos, g.part2_3_length) << "mixed " << mixed;
    ScalefacBlock want{};
    for (auto [entry, value] : expected) want.v[entry] = value;
    for (int i = 0; i < 78; ++i) EXPECT_EQ(r.scalefac[1][0].v[i], want.v[i]) << "mixed " << mixed << " entry " << i;

    reset_out(s);
    mpeg1_main_data(s);
    EXPECT_EQ(written_bits(s, static_cast<int>(coded.bits.size())), coded.bits) << "mixed " << mixed;
  }
}

// MPEG-1: a granule and channel with part2_3_length 0 is skipped entirely,
// even with nonzero scale-factor lengths; its block is not cleared. Mono
// frames never touch channel 1.
TEST(ScaleFactors, Mpeg1SkipsEmptyGranulesAndAbsentChannels) {
  TestState state;
  CodecState& s = *state;
  for (uint32_t header : {MPEG1_MONO, MPEG1_STEREO}) {
    prepare(s, header);
    FrameRecord& r = s.rec;
    for (int gr = 0; gr < 2; ++gr)
      for (int ch = 0; ch < 2; ++ch) {
        r.granule[gr][ch].scalefac_compress = 15;
        for (int i = 0; i < 78; ++i) r.scalefac[gr][ch].v[i] = static_cast<uint16_t>(1000 + 100 * gr + 10 * ch + i);
        for (int i = 0; i < 576; ++i) r.spectrum[gr][ch].v[i] = static_cast<int16_t>(i - 7 * ch);
      }
    const FrameRecord before = r;
    // Only granule 1, channel 0 carries bits: scale factors of 4 and 3 bits.
    BitString coded;
    for (int sfb = 0; sfb < 21; ++sfb) coded.put(static_cast<uint32_t>(sfb % 8), sfb < 11 ? 4 : 3);
    r.granule[1][0].part2_3_length = static_cast<int32_t>(coded.bits.size());
    load_window(s, coded.bytes());
    const int32_t start = s.in_bitpos;
    mpeg1_main_data(s);
    EXPECT_EQ(start - s.in_bitpos, 74);
    for (int sfb = 0; sfb < 21; ++sfb) EXPECT_EQ(r.scalefac[1][0].v[sfb], sfb % 8);
    for (auto [gr, ch] : {std::pair{0, 0}, {0, 1}, {1, 1}}) {
      EXPECT_EQ(std::memcmp(&r.scalefac[gr][ch], &before.scalefac[gr][ch], sizeof(ScalefacBlock)), 0)
          << "scalefac " << gr << "/" << ch;
      EXPECT_EQ(std::memcmp(&r.spectrum[gr][ch], &before.spectrum[gr][ch], sizeof(SpectrumBlock)), 0)
          << "spectrum " << gr << "/" << ch;
    }

    // Nothing at all when every granule is empty.
    r.granule[1][0].part2_3_length = 0;
    load_window(s, coded.bytes());
    mpeg1_main_data(s);
    EXPECT_EQ(s.in_bitpos, start);
    reset_out(s);
    mpeg1_main_data(s);
    EXPECT_EQ(s.out_bitpos, OUT_START);
    EXPECT_TRUE(out_buffer_clear(s));
  }
}

// MPEG-2: part2_3_length 0 is no reason to skip: the scale factors are read
// all the same, and the position then returns to the granule's end, which
// is its start.
TEST(ScaleFactors, Mpeg2EmptyGranuleStillReadsItsScaleFactors) {
  TestState state;
  CodecState& s = *state;
  prepare(s, MPEG2_MONO);
  GranuleInfo& g = s.rec.granule[0][0];
  g.scalefac_compress = 100;  // slen 1, 1, 1, 0 over 6 + 5 + 5 long bands
  g.part2_3_length = 0;
  BitString coded;
  coded.put(0xB5A3, 16);
  load_window(s, coded.bytes());
  const int32_t start = s.in_bitpos;
  EXPECT_EQ(lsf_main_data(s), 0);
  EXPECT_EQ(s.in_bitpos, start);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.rec.scalefac[0][0].v[i], coded.bits[static_cast<size_t>(i)]) << i;
  for (int i = 16; i < 78; ++i) EXPECT_EQ(s.rec.scalefac[0][0].v[i], 0) << i;

  // The writer ends at the same place, and what it wrote past the end is
  // cleared again.
  reset_out(s);
  lsf_main_data(s);
  EXPECT_EQ(s.out_bitpos, OUT_START);
  EXPECT_TRUE(out_buffer_clear(s));
}

// The second channel of an intensity-stereo frame takes its lengths from
// the intensity table at scalefac_compress >> 1; without the intensity bit
// the same value means other lengths. Long blocks: 21 entries, then one
// trailing entry that is always 0.
TEST(ScaleFactors, IntensityStereoSecondChannel) {
  TestState state;
  CodecState& s = *state;
  struct Case {
    uint32_t header;
    int scalefac_compress;
    int slen[4];
    int count[4];
    int preflag;
  };
  const Case cases[] = {
      {MPEG2_INTENSITY, 360, {0, 0, 0, 0}, {6, 6, 6, 3}, 0},  // intensity entry 180
      {MPEG2_INTENSITY, 361, {0, 0, 0, 0}, {6, 6, 6, 3}, 0},  // the low bit is not used
      {MPEG2_JOINT, 360, {4, 2, 2, 0}, {6, 5, 5, 5}, 0},
      {MPEG2_JOINT, 361, {4, 2, 2, 1}, {6, 5, 5, 5}, 0},
      {MPEG2_INTENSITY, 500, {2, 0, 0, 0}, {8, 8, 5, 0}, 0},  // intensity entry 250
      {MPEG2_JOINT, 500, {0, 0, 0, 0}, {11, 10, 0, 0}, 1},
      {MPEG2_INTENSITY, 0, {0, 0, 0, 0}, {7, 7, 7, 0}, 0},
  };
  for (const Case& c : cases) {
    prepare(s, c.header);
    FrameRecord& r = s.rec;
    GranuleInfo& g = r.granule[0][1];
    g.scalefac_compress = c.scalefac_compress;
    g.preflag = 1 - c.preflag;
    // Every scale factor of the channel is all ones: 2^slen - 1.
    BitString coded;
    uint16_t want[78] = {};
    int entry = 0;
    for (int part = 0; part < 4; ++part)
      for (int i = 0; i < c.count[part]; ++i, ++entry) {
        want[entry] = static_cast<uint16_t>((1 << c.slen[part]) - 1);
        coded.put(want[entry], c.slen[part]);
      }
    ASSERT_EQ(entry, 21);
    const int bits = static_cast<int>(coded.bits.size());
    g.part2_3_length = bits;
    for (int i = 0; i < 78; ++i) r.scalefac[0][1].v[i] = 0xFFFF;
    const std::string label = "scalefac_compress " + std::to_string(c.scalefac_compress) +
                              (header_intensity_bit(c.header) ? " intensity" : "");
    load_window(s, coded.bytes());
    const int32_t start = s.in_bitpos;
    lsf_main_data(s);
    EXPECT_EQ(start - s.in_bitpos, bits) << label;
    EXPECT_EQ(g.preflag, c.preflag) << label;
    for (int i = 0; i < 78; ++i) EXPECT_EQ(r.scalefac[0][1].v[i], want[i]) << label << " entry " << i;

    // Writing: entries without bits, the trailing one included, are set to
    // 0; the entries after it are left alone.
    for (int i = 0; i < 22; ++i)
      if (want[i] == 0) r.scalefac[0][1].v[i] = 7;
    for (int i = 22; i < 78; ++i) r.scalefac[0][1].v[i] = 0x5555;
    g.preflag = 1 - c.preflag;
    reset_out(s);
    lsf_main_data(s);
    EXPECT_EQ(OUT_START - s.out_bitpos, bits) << label;
    EXPECT_EQ(written_bits(s, bits), coded.bits) << label;
    EXPECT_EQ(g.preflag, c.preflag) << label;
    for (int i = 0; i < 22; ++i) EXPECT_EQ(r.scalefac[0][1].v[i], want[i]) << label << " entry " << i;
    for (int i = 22; i < 78; ++i) EXPECT_EQ(r.scalefac[0][1].v[i], 0x5555) << label << " entry " << i;
  }
}

// Random scale factors of every block kind and scalefac_compress, MPEG-1
// with random scfsi and MPEG-2 with and without intensity stereo: what is
// read is written back bit for bit.
namespace {

// Side information of a random record for case n (MPEG-1 stereo, MPEG-2
// with and without intensity stereo, by n % 3; random block types,
// scalefac_compress and scfsi), each granule's part2_3_length exactly its
// scale factors' bits. Returns the total of those bits.
int random_scalefac_record(CodecState& s, std::mt19937& rng, int n) {
  static constexpr int BAND_START[5] = {0, 6, 11, 16, 21};
  static constexpr int NR_OF_SFB[6][3][4] = {
      {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
      {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
      {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
  };
  auto pick_blocks = [&](GranuleInfo& g) {
    const int kind = static_cast<int>(rng() % 3);  // long, short, mixed
    g.window_switching_flag = kind != 0 || rng() % 4 == 0;
    g.block_type = kind ? 2 : g.window_switching_flag ? static_cast<int>(rng() % 2) * 2 + 1 : 0;
    g.mixed_block_flag = kind == 2;
    return kind;
  };
  const uint32_t header = n % 3 == 0 ? MPEG1_STEREO : n % 3 == 1 ? MPEG2_INTENSITY : MPEG2_JOINT;
  prepare(s, header);
  FrameRecord& r = s.rec;
  const bool mpeg1 = n % 3 == 0;
  int total = 0;
  for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr)
    for (int ch = 0; ch < 2; ++ch) {
      GranuleInfo& g = r.granule[gr][ch];
      const int kind = pick_blocks(g);
      int bits = 0;
      if (mpeg1) {
        g.scalefac_compress = static_cast<int>(rng() % 16);
        if (gr == 0)
          for (int b = 0; b < 4; ++b) r.scfsi[ch][b] = static_cast<int>(rng() % 2);
        const int s1 = SLEN1[g.scalefac_compress], s2 = SLEN2[g.scalefac_compress];
        if (kind == 0) {
          for (int b = 0; b < 4; ++b)
            if (gr == 0 || !r.scfsi[ch][b])
              for (int sfb = BAND_START[b]; sfb < BAND_START[b + 1]; ++sfb) bits += sfb < 11 ? s1 : s2;
        } else {
          bits = (kind == 2 ? 8 * s1 + 9 * s1 : 18 * s1) + 18 * s2;
        }
      } else {
        g.scalefac_compress = static_cast<int>(rng() % 512);
        const bool is = ch == 1 && header_intensity_bit(header);
        const LsfLengths len = lsf_lengths(g.scalefac_compress, is);
        for (int k = 0; k < 4; ++k) bits += len.slen[k] * NR_OF_SFB[len.table][kind][k];
      }
      g.part2_3_length = bits;
      total += bits;
    }
  return total;
}

}  // namespace

TEST(ScaleFactors, RandomScaleFactorsRoundTripBitExactly) {
  TestState state;
  CodecState& s = *state;
  std::mt19937 rng(11);
  for (int n = 0; n < 600; ++n) {
    const bool mpeg1 = n % 3 == 0;
    const int total = random_scalefac_record(s, rng, n);
    Bytes in(static_cast<size_t>(total + 7) / 8 + 4);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    load_window(s, in);
    const int32_t start = s.in_bitpos;
    ASSERT_EQ(mpeg1 ? mpeg1_main_data(s) : lsf_main_data(s), 0) << "case " << n;
    ASSERT_EQ(start - s.in_bitpos, total) << "case " << n;
    reset_out(s);
    mpeg1 ? mpeg1_main_data(s) : lsf_main_data(s);
    ASSERT_EQ(OUT_START - s.out_bitpos, total) << "case " << n;
    BitString coded;
    for (int k = 0; k < total; ++k) coded.put(in[static_cast<size_t>(k / 8)] >> (7 - k % 8) & 1, 1);
    EXPECT_EQ(written_bits(s, total), coded.bits) << "case " << n;
  }
}

// Writing ORs each factor in as the next field, also a value wider than its
// length, whose high bits land in the fields before it: the bits written
// for a record are v << p for each factor v, p being the lowest bit of its
// field (where a 1 written alone lands). Values: in range, zero, or up to
// 16 bits wide.
TEST(ScaleFactors, EachFactorIsOredInAtItsFieldAlsoWhenWiderThanIt) {
  TestState state;
  CodecState& s = *state;
  std::mt19937 rng(29);
  int over_wide = 0;
  for (int n = 0; n < 300; ++n) {
    const bool mpeg1 = n % 3 == 0;
    random_scalefac_record(s, rng, n);
    // The record is packed: its entries are reached through the struct.
    for (auto& block : s.rec.scalefac)
      for (auto& sf : block)
        for (int i = 0; i < 78; ++i) {
          const uint32_t k = rng() % 8;
          sf.v[i] = static_cast<uint16_t>(k == 0 ? rng() & 0xFFFF : k < 4 ? rng() % 16 : 0);
        }
    const FrameRecord record = s.rec;
    auto write = [&](const FrameRecord& r) {
      s.rec = r;
      reset_out(s);
      mpeg1 ? mpeg1_main_data(s) : lsf_main_data(s);
      return std::vector<uint8_t>(s.out_bit_area, s.out_bit_area + sizeof s.out_bit_area);
    };
    const std::vector<uint8_t> all = write(record);
    std::vector<uint8_t> want(all.size(), 0);
    for (int gr = 0; gr < 2; ++gr)
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 78; ++i) {
          const uint32_t v = record.scalefac[gr][ch].v[i];
          if (v == 0) continue;
          FrameRecord one = record;
          for (auto& block : one.scalefac)
            for (auto& sf : block) std::memset(static_cast<void*>(&sf), 0, sizeof sf);
          one.scalefac[gr][ch].v[i] = 1;
          const std::vector<uint8_t> bits = write(one);
          // Where the 1 landed (a factor of length 0, or reused, writes none;
          // a reused one shows at granule 0's field).
          for (size_t q = 0; q < 8 * bits.size(); ++q) {
            if (!(bits[q / 8] >> (q % 8) & 1)) continue;
            for (int b = 0; b < 16 && q + b < 8 * want.size(); ++b)
              if (v >> b & 1) want[(q + b) / 8] = static_cast<uint8_t>(want[(q + b) / 8] | 1u << ((q + b) % 8));
            over_wide += v > 15;
          }
        }
    ASSERT_EQ(all, want) << "case " << n;
  }
  EXPECT_GT(over_wide, 100);
}
