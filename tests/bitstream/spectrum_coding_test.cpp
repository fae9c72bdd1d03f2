// SPDX-License-Identifier: BSD-3-Clause
// Spectral Huffman decoding and encoding: the table-driven decoder against a
// one-bit-at-a-time linear code search, the local writer against write_bits,
// round trips over random granules, and the end-of-granule rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bitstream/bit_buffers.h"
#include "bitstream/spectrum_decode.h"
#include "bitstream/spectrum_encode.h"
#include "format/frame_header.h"
#include "format/spectrum_tables.h"
#include "support/test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Straightforward versions, read and written one field at a time.

struct Regions {
  int start[3], end[3], n;
};

Regions plain_regions(const GranuleInfo& gi, uint32_t header) {
  const int version = header_version_bits(header);
  const int v = version == 3 ? 0 : version == 2 ? 1 : 2;
  const uint16_t* b = sfb_long_bounds[3 * v + header_sampling_frequency(header)];
  const int n = 2 * gi.big_values;
  const int s1 = std::min<int>(b[gi.region0_count + 1], n);
  const int s2 = std::min<int>(b[std::min(gi.region0_count + gi.region1_count + 2, 22)], n);
  return {{0, s1, s2}, {s1, s2, n}, n};
}

// Linear search over the sorted row: extend the code read so far one bit at
// a time until it reaches the entry, never backing up.
int plain_decode(CodecState& s, SpectrumBlock& out, const GranuleInfo& gi, int32_t end) {
  guard_end(s, end);
  std::memset(&out, 0, sizeof out);
  int undecodable = 0;
  const Regions rg = plain_regions(gi, s.rec.header);
  bool stopped = false;
  for (int r = 0; r < 3 && !stopped; ++r) {
    const int t = gi.table_select[r];
    if (t == 0) continue;
    if (s.in_bitpos <= end) {
      stopped = true;
      break;
    }
    for (int i = rg.start[r]; i < rg.end[r]; i += 2) {
      int x = 0, y = 0;
      if (pair_table_dims[t][0] != 0) {
        uint32_t c = 1;
        bool found = false;
        for (int k = 0;; ++k) {
          const uint32_t e = pair_decode_table[t][k];
          const uint32_t u = e >> 8;
          if (u == 0) {
            undecodable = 1;
            break;
          }
          while (c < u) c = 2 * c + read_bits(s, 1);
          if (c == u) {
            x = (e >> 4) & 15;
            y = e & 15;
            found = true;
            break;
          }
        }
        const int linbits = pair_table_dims[t][2];
        if (found) {
          if (linbits && x == 15) x += static_cast<int>(read_bits(s, linbits));
          if (x && read_bits(s, 1)) x = -x;
          if (linbits && y == 15) y += static_cast<int>(read_bits(s, linbits));
          if (y && read_bits(s, 1)) y = -y;
        }
      }
      out.v[i] = static_cast<int16_t>(x);
      out.v[i + 1] = static_cast<int16_t>(y);
      if (s.in_bitpos <= end) {
        stopped = true;
        break;
      }
    }
  }
  if (!stopped && s.in_bitpos > end) {
    for (int i = rg.n;; i += 4) {
      if (i > 572) {
        while (s.in_bitpos > end)
          if (read_bits(s, 1) == 0) undecodable = 1;
        break;
      }
      int p;
      if (gi.count1table_select == 1) {
        p = static_cast<int>(read_bits(s, 4)) ^ 15;
      } else if (read_bits(s, 1)) {
        p = 0;
      } else {
        const int u = static_cast<int>(read_bits(s, 3));
        if (u >= 4) {
          p = count1a_tree[u - 4];
        } else {
          const int step = 2 * u + static_cast<int>(read_bits(s, 1));
          p = step >= 3 ? count1a_tree[4 + step - 3] : count1a_tree[9 + 2 * step + static_cast<int>(read_bits(s, 1))];
        }
      }
      for (int k = 0; k < 4; ++k)
        if (p >> (3 - k) & 1) out.v[i + k] = read_bits(s, 1) ? -1 : 1;
      if (s.in_bitpos <= end) break;
    }
  }
  unguard_end(s, end);
  return undecodable;
}

void plain_encode(CodecState& s, const SpectrumBlock& values, const GranuleInfo& gi, int32_t end) {
  const Regions rg = plain_regions(gi, s.rec.header);
  bool stopped = false;
  for (int r = 0; r < 3 && !stopped; ++r) {
    const int t = gi.table_select[r];
    if (t == 0) continue;
    if (s.out_bitpos <= end) {
      stopped = true;
      break;
    }
    const int linbits = pair_table_dims[t][2];
    for (int i = rg.start[r]; i < rg.end[r]; i += 2) {
      const int x = values.v[i], y = values.v[i + 1];
      const int ax = std::abs(x), ay = std::abs(y);
      const int index = std::min(ax, 15) * pair_table_dims[t][1] + std::min(ay, 15);
      if (pair_code_length[t][index]) write_bits(s, pair_code_length[t][index], pair_code_bits[t][index]);
      if (ax >= 15 && linbits) write_bits(s, linbits, static_cast<uint32_t>(ax - 15));
      if (x) write_bits(s, 1, x < 0);
      if (ay >= 15 && linbits) write_bits(s, linbits, static_cast<uint32_t>(ay - 15));
      if (y) write_bits(s, 1, y < 0);
      if (s.out_bitpos <= end) {
        stopped = true;
        break;
      }
    }
  }
  if (!stopped && s.out_bitpos > end) {
    for (int i = rg.n;; i += 4) {
      if (i > 572) {
        while (s.out_bitpos > end) write_bits(s, 1, 1);
        break;
      }
      const int index = (values.v[i] & 3) << 6 | (values.v[i + 1] & 3) << 4 | (values.v[i + 2] & 3) << 2 |
                        (values.v[i + 3] & 3);
      const uint32_t e = count1_code_table[gi.count1table_select][index];
      if (e >> 10) write_bits(s, static_cast<int>(e >> 10), e & 1023);
      if (s.out_bitpos <= end) break;
    }
  }
  clear_past_end(s, end);
}

// ---------------------------------------------------------------------------
// Granules, values and buffers.

uint32_t header_for_row(int row) {
  static const uint32_t version_bits[3] = {3, 2, 0};  // MPEG-1, MPEG-2, MPEG-2.5
  return 0xFFE00000u | version_bits[row / 3] << 19 | 1u << 17 | static_cast<uint32_t>(row % 3) << 10;
}

class SpectrumCoding : public ::testing::Test {
 protected:
  TestState state;
  CodecState& s = *state;

  void SetUp() override {
    s.in_window = s.in_window_area + BUFFER_SLACK;
    s.in_window_ptr = s.in_window;
    s.out_bit_buffer = s.out_bit_area + BUFFER_SLACK;
    clear_out();
    std::memset(s.in_window_area, 0, sizeof s.in_window_area);
    s.rec.header = header_for_row(0);
  }

  void clear_out() { std::memset(s.out_bit_area, 0, sizeof s.out_bit_area); }

  // The decoder sees exactly the bits the encoder wrote, at the same
  // positions, slack included.
  void window_from_out() {
    static_assert(sizeof s.in_window_area == sizeof s.out_bit_area);
    std::memcpy(s.in_window_area, s.out_bit_area, sizeof s.in_window_area);
    s.in_window_ptr = s.in_window;
  }

  // Window bits with the given chance of a one, from the slack below the
  // window up to a few bytes above position `top`.
  void random_window(double ones, int32_t top) {
    std::bernoulli_distribution bit(ones);
    std::memset(s.in_window_area, 0, sizeof s.in_window_area);
    for (uint8_t* p = s.in_window_area; p < s.in_window + (top >> 3) + 8; ++p)
      for (int k = 0; k < 8; ++k) *p = static_cast<uint8_t>(*p << 1 | bit(rng));
    s.in_window_ptr = s.in_window;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  GranuleInfo random_granule(int row) {
    GranuleInfo gi{};
    const int pick = uniform(0, 9);
    gi.big_values = pick == 0 ? 288 : pick == 1 ? uniform(284, 288) : pick == 2 ? 0 : uniform(0, 288);
    for (int r = 0; r < 3; ++r) gi.table_select[r] = uniform(0, 31);
    if (uniform(0, 3) == 0) {  // window switching implies the region counts
      gi.window_switching_flag = 1;
      gi.block_type = uniform(1, 3);
      gi.region0_count = row >= 3 && gi.block_type == 2 ? 5 : 7;
      gi.region1_count = 22;
      gi.table_select[2] = 0;
    } else {
      gi.region0_count = uniform(0, 15);
      gi.region1_count = uniform(0, 7);
    }
    gi.count1table_select = uniform(0, 1);
    return gi;
  }

  // Values that the granule's tables can code; zeros where nothing is coded.
  SpectrumBlock random_values(const GranuleInfo& gi) {
    SpectrumBlock v{};
    const Regions rg = plain_regions(gi, s.rec.header);
    const int zero_chance = uniform(0, 9);  // sparse to dense spectra
    for (int r = 0; r < 3; ++r) {
      const int t = gi.table_select[r];
      const int xlen = pair_table_dims[t][0], linbits = pair_table_dims[t][2];
      if (xlen == 0) continue;
      for (int i = rg.start[r]; i < rg.end[r]; ++i) {
        int m = 0;
        const int kind = uniform(0, 19);
        if (kind < zero_chance) {
          m = 0;
        } else if (linbits && kind == 19) {
          const int top = 15 + (1 << linbits) - 1;
          m = uniform(0, 3) == 0 ? top : uniform(15, top);
        } else {
          m = uniform(0, std::min(xlen - 1, 15));
        }
        v.v[i] = static_cast<int16_t>(uniform(0, 1) ? -m : m);
      }
    }
    const int quads = rg.n <= 572 ? (572 - rg.n) / 4 + 1 : 0;
    const int used = uniform(0, quads);
    for (int q = 0; q < used; ++q)
      for (int k = 0; k < 4; ++k) v.v[rg.n + 4 * q + k] = static_cast<int16_t>(uniform(0, 2) - 1);
    return v;
  }

  // Bits the values take with nothing after them.
  int natural_length(const SpectrumBlock& v, const GranuleInfo& gi) {
    const Regions rg = plain_regions(gi, s.rec.header);
    int bits = 0;
    for (int r = 0; r < 3; ++r) {
      const int t = gi.table_select[r];
      if (t == 0 || pair_table_dims[t][0] == 0) continue;
      const int linbits = pair_table_dims[t][2];
      for (int i = rg.start[r]; i < rg.end[r]; i += 2) {
        const int ax = std::abs(v.v[i]), ay = std::abs(v.v[i + 1]);
        bits += pair_code_length[t][std::min(ax, 15) * pair_table_dims[t][1] + std::min(ay, 15)];
        bits += (ax >= 15 ? linbits : 0) + (ay >= 15 ? linbits : 0) + (ax != 0) + (ay != 0);
      }
    }
    int last = rg.n;  // one past the last nonzero quadruple
    for (int i = rg.n; i + 3 < 576 && i <= 572; i += 4)
      if (v.v[i] | v.v[i + 1] | v.v[i + 2] | v.v[i + 3]) last = i + 4;
    for (int i = rg.n; i < last; i += 4) {
      const int index = (v.v[i] & 3) << 6 | (v.v[i + 1] & 3) << 4 | (v.v[i + 2] & 3) << 2 | (v.v[i + 3] & 3);
      bits += count1_code_table[gi.count1table_select][index] >> 10;
    }
    return bits;
  }

  std::mt19937_64 rng{20240611};
};

bool same_values(const SpectrumBlock& a, const SpectrumBlock& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------

// Random bit strings of several densities (long code words hide behind runs
// of zeros or ones), every table in every region, end positions anywhere,
// including at or above the start and down at position 0, where the last
// code word reads the forced ones and then the slack below the window.
TEST_F(SpectrumCoding, DecoderMatchesLinearSearchOnRandomBits) {
  std::vector<uint8_t> window_before(sizeof s.in_window_area);
  int undecodable_seen = 0, past_end_seen = 0;
  for (int t = 0; t < PAIR_TABLE_COUNT; ++t) {
    for (double ones : {0.5, 0.03, 0.97, 0.8}) {
      for (int trial = 0; trial < 12; ++trial) {
        const int row = uniform(0, 8);
        s.rec.header = header_for_row(row);
        GranuleInfo gi = random_granule(row);
        gi.table_select[uniform(0, 2)] = t;
        if (trial % 3 == 0) gi.table_select[0] = gi.table_select[1] = gi.table_select[2] = t;
        const int32_t start = uniform(0, 3) == 0 ? uniform(1, 400) : uniform(1, 40000);
        random_window(ones, start);
        const int pick = uniform(0, 9);
        const int32_t end = pick == 0   ? 0
                            : pick == 1 ? std::min(start + uniform(0, 5), 8 * 4000)
                                        : std::max(0, start - uniform(1, 8000));
        std::memcpy(window_before.data(), s.in_window_area, window_before.size());

        SpectrumBlock want, got;
        s.in_bitpos = start;
        const int want_undecodable = plain_decode(s, want, gi, end);
        ASSERT_EQ(s.in_bitpos, end);
        std::memset(&got, 0x5A, sizeof got);
        s.in_bitpos = start;
        const int got_undecodable = decode_spectrum(s, got, gi, s.rec.header, end);
        SCOPED_TRACE(testing::Message() << "table " << t << " ones " << ones << " trial " << trial << " start "
                                        << start << " end " << end);
        ASSERT_EQ(got_undecodable, want_undecodable);
        ASSERT_EQ(s.in_bitpos, end);
        ASSERT_TRUE(same_values(got, want));
        ASSERT_EQ(std::memcmp(window_before.data(), s.in_window_area, window_before.size()), 0);
        undecodable_seen += got_undecodable;
        past_end_seen += end < start;
      }
    }
  }
  // The random strings must have exercised both outcomes.
  EXPECT_GT(undecodable_seen, 50);
  EXPECT_GT(past_end_seen, 500);
}

// Structured streams: valid code words with escapes, cut at every kind of
// place - inside a code word, a linbits field or a sign, in the count1 part
// and in the tail of ones, with some tail bits flipped to zero.
TEST_F(SpectrumCoding, DecoderMatchesLinearSearchOnCodedStreams) {
  for (int trial = 0; trial < 1500; ++trial) {
    const int row = uniform(0, 8);
    s.rec.header = header_for_row(row);
    const GranuleInfo gi = random_granule(row);
    const SpectrumBlock values = random_values(gi);
    const int length = natural_length(values, gi);
    const int32_t start = uniform(0, 1) ? length + uniform(0, 700) : 8 * 3000 + uniform(0, 7);
    clear_out();
    s.out_bitpos = start;
    plain_encode(s, values, gi, std::max(0, start - length - uniform(0, 600)));
    window_from_out();
    if (uniform(0, 3) == 0) {  // a stray zero somewhere in the stream
      const int q = uniform(0, start - 1);
      s.in_window[q >> 3] &= static_cast<uint8_t>(~(1u << (q & 7)));
    }
    const int32_t end = std::max(0, start - uniform(0, length + 700));

    SpectrumBlock want, got;
    s.in_bitpos = start;
    const int want_undecodable = plain_decode(s, want, gi, end);
    s.in_bitpos = start;
    const int got_undecodable = decode_spectrum(s, got, gi, s.rec.header, end);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " start " << start << " end " << end);
    ASSERT_EQ(got_undecodable, want_undecodable);
    ASSERT_EQ(s.in_bitpos, end);
    ASSERT_TRUE(same_values(got, want));
  }
}

// The local 64-bit writer must put every bit where write_bits would, also
// for values the tables cannot code (those corrupt neighbouring bits, but
// identically).
TEST_F(SpectrumCoding, EncoderMatchesFieldByFieldWriter) {
  std::vector<uint8_t> want(sizeof s.out_bit_area);
  for (int trial = 0; trial < 1500; ++trial) {
    const int row = uniform(0, 8);
    s.rec.header = header_for_row(row);
    const GranuleInfo gi = random_granule(row);
    SpectrumBlock values = random_values(gi);
    if (trial % 4 == 0)
      for (int k = 0; k < 20; ++k) values.v[uniform(0, 575)] = static_cast<int16_t>(uniform(-32768, 32767));
    const int length = natural_length(values, gi);
    const int32_t start = uniform(0, 1) ? uniform(0, 60) + length : 8 * 2500 + uniform(0, 7);
    const int32_t end = std::max(0, start - uniform(0, length + 600));
    // Bits above the start stand for earlier fields and must survive.
    clear_out();
    for (int k = 0; k < 40; ++k) s.out_bit_buffer[(start >> 3) + 1 + k] = static_cast<uint8_t>(rng());
    s.out_bitpos = start;
    plain_encode(s, values, gi, end);
    ASSERT_EQ(s.out_bitpos, end);
    std::memcpy(want.data(), s.out_bit_area, want.size());

    clear_out();
    for (int k = 0; k < 40; ++k) s.out_bit_buffer[(start >> 3) + 1 + k] = want[BUFFER_SLACK + (start >> 3) + 1 + k];
    s.out_bitpos = start;
    encode_spectrum(s, values, gi, s.rec.header, end);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " start " << start << " end " << end);
    ASSERT_EQ(s.out_bitpos, end);
    ASSERT_EQ(std::memcmp(want.data(), s.out_bit_area, want.size()), 0);
  }
}

// Random granules of all nine sample rates: encode, decode from the same
// bits, re-encode the decoded values. End positions at the natural end of
// the data, below it (zero quadruples and a tail of ones follow) and above
// it (the last code word runs past the end).
TEST_F(SpectrumCoding, RoundTripOverRandomGranules) {
  std::vector<uint8_t> first(sizeof s.out_bit_area);
  int cut = 0, tails = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int row = trial % 9;
    s.rec.header = header_for_row(row);
    const GranuleInfo gi = random_granule(row);
    const SpectrumBlock values = random_values(gi);
    const int length = natural_length(values, gi);
    const int mode = uniform(0, 2);
    const int extra = mode == 0 ? 0 : mode == 1 ? uniform(1, uniform(0, 3) ? 40 : 2000) : -uniform(1, length + 1);
    const int32_t start = uniform(0, 2) == 0 ? length + std::max(extra, 0) + uniform(0, 9) : 8 * 2000 + uniform(0, 7);
    const int32_t end = std::max(0, start - length - extra);

    clear_out();
    s.out_bitpos = start;
    encode_spectrum(s, values, gi, s.rec.header, end);
    ASSERT_EQ(s.out_bitpos, end);
    std::memcpy(first.data(), s.out_bit_area, first.size());

    window_from_out();
    SpectrumBlock decoded;
    s.in_bitpos = start;
    const int undecodable = decode_spectrum(s, decoded, gi, s.rec.header, end);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " row " << row << " bv " << gi.big_values << " tables "
                                    << gi.table_select[0] << "," << gi.table_select[1] << "," << gi.table_select[2]
                                    << " length " << length << " extra " << extra);
    ASSERT_EQ(undecodable, 0);
    ASSERT_EQ(s.in_bitpos, end);
    if (end <= start - length) {
      // Everything was written: the values come back exactly.
      ASSERT_TRUE(same_values(decoded, values));
      tails += end < start - length;
    } else {
      ++cut;
    }

    clear_out();
    s.out_bitpos = start;
    encode_spectrum(s, decoded, gi, s.rec.header, end);
    ASSERT_EQ(std::memcmp(first.data(), s.out_bit_area, first.size()), 0);
  }
  EXPECT_GT(cut, 300);
  EXPECT_GT(tails, 300);
}

// A damaged frame stream can hand the encoder any field values; side
// information read from audio can hand the decoder any 5-bit table and
// 4/3-bit region counts. Neither may index outside its tables or touch bits
// above its start.
TEST_F(SpectrumCoding, ArbitraryRecordFieldsStayInRange) {
  for (int trial = 0; trial < 400; ++trial) {
    GranuleInfo gi;
    uint8_t* fields = reinterpret_cast<uint8_t*>(&gi);
    for (size_t k = 0; k < sizeof gi; ++k) fields[k] = static_cast<uint8_t>(rng());
    s.rec.header = static_cast<uint32_t>(rng());
    SpectrumBlock values;
    for (int i = 0; i < 576; ++i) values.v[i] = static_cast<int16_t>(rng());
    const int32_t start = 8 * 3000 + uniform(0, 7);
    const int32_t end = start - uniform(0, 20000);

    clear_out();
    s.out_bitpos = start;
    encode_spectrum(s, values, gi, s.rec.header, end);
    ASSERT_EQ(s.out_bitpos, end);
    // An over-wide linbits value (below 2^15, unmasked) may spill into the
    // 14 bits before its field, so at most that far above the start.
    for (int q = start + 14; q < start + 80; ++q) ASSERT_EQ(s.out_bit_buffer[q >> 3] >> (q & 7) & 1, 0) << trial;

    random_window(0.5, start + 64);
    std::vector<uint8_t> before(s.in_window_area, s.in_window_area + sizeof s.in_window_area);
    s.in_bitpos = start;
    decode_spectrum(s, values, gi, s.rec.header, end);
    ASSERT_EQ(s.in_bitpos, end);
    ASSERT_TRUE(std::equal(before.begin(), before.end(), s.in_window_area));
  }
}

// ---------------------------------------------------------------------------
// End-of-granule rules, by hand.

// All 288 pairs in table 1: no count1 part, any bits left must be ones.
TEST_F(SpectrumCoding, FullBigValuesThenOnlyOnesMayFollow) {
  GranuleInfo gi{};
  gi.big_values = 288;
  gi.table_select[0] = gi.table_select[1] = gi.table_select[2] = 1;
  gi.region0_count = 7;
  gi.region1_count = 7;
  SpectrumBlock values{};
  for (int i = 0; i < 576; ++i) values.v[i] = static_cast<int16_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : -1);
  const int length = natural_length(values, gi);
  const int32_t start = 8 * 1000 + 5;

  for (int tail : {0, 1, 7, 30}) {
    SCOPED_TRACE(tail);
    clear_out();
    s.out_bitpos = start;
    encode_spectrum(s, values, gi, s.rec.header, start - length - tail);
    window_from_out();
    // The tail is ones, and the bit after the end is cleared.
    for (int q = start - length - 1; q >= start - length - tail; --q) ASSERT_EQ(s.in_window[q >> 3] >> (q & 7) & 1, 1);
    const int after = start - length - tail - 1;
    EXPECT_EQ(s.in_window[after >> 3] >> (after & 7) & 1, 0);
    SpectrumBlock got;
    s.in_bitpos = start;
    EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, start - length - tail), 0);
    EXPECT_TRUE(same_values(got, values));
    if (tail > 0) {  // a zero anywhere in the tail makes the granule undecodable
      const int q = start - length - 1 - (tail - 1) / 2;
      s.in_window[q >> 3] &= static_cast<uint8_t>(~(1u << (q & 7)));
      s.in_bitpos = start;
      EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, start - length - tail), 1);
      EXPECT_EQ(s.in_bitpos, start - length - tail);
    }
  }
}

TEST_F(SpectrumCoding, QuadrupleAt572IsTheLast) {
  for (int select : {0, 1}) {
    SCOPED_TRACE(select);
    GranuleInfo gi{};
    gi.big_values = 286;  // count1 starts at 572
    gi.table_select[0] = gi.table_select[1] = gi.table_select[2] = 5;
    gi.region0_count = 3;
    gi.region1_count = 3;
    gi.count1table_select = select;
    SpectrumBlock values{};
    for (int i = 0; i < 572; ++i) values.v[i] = static_cast<int16_t>(i % 7 - 3);  // table 5: |v| <= 3
    values.v[572] = 1;
    values.v[573] = -1;
    values.v[575] = -1;
    const int length = natural_length(values, gi);
    const int32_t start = 8 * 1200 + 2;
    const int32_t end = start - length - 9;
    clear_out();
    s.out_bitpos = start;
    encode_spectrum(s, values, gi, s.rec.header, end);
    window_from_out();
    SpectrumBlock got;
    s.in_bitpos = start;
    EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, end), 0);
    EXPECT_TRUE(same_values(got, values));
    EXPECT_EQ(s.in_bitpos, end);
  }

  // With count1 starting at 574 nothing more is decoded: the bits of a
  // quadruple there count as tail bits, and their zeros are refused.
  GranuleInfo gi{};
  gi.big_values = 287;  // count1 would start at 574; no tables before it
  const int32_t start = 8 * 100;
  clear_out();
  s.out_bitpos = start;
  write_bits(s, 5, 0b01011);  // table A (0, 0, 0, -1) if it were decoded
  window_from_out();
  SpectrumBlock got;
  s.in_bitpos = start;
  EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, start - 5), 1);
  EXPECT_EQ(got.v[575], 0);
  clear_out();
  s.out_bitpos = start;
  write_bits(s, 5, 0b11111);
  window_from_out();
  s.in_bitpos = start;
  EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, start - 5), 0);
}

// The last quadruple's sign bits run 3 bits past the end: the decoder reads
// them from the forced ones, the encoder writes them and erases them again.
TEST_F(SpectrumCoding, LastCodeWordRunsPastTheEnd) {
  GranuleInfo gi{};
  gi.count1table_select = 0;
  SpectrumBlock values{};
  values.v[0] = -1;
  values.v[1] = -1;
  values.v[2] = -1;
  values.v[3] = -1;  // code 000001, signs 1111
  const int32_t start = 8 * 50 + 3;
  const int32_t end = start - 7;
  clear_out();
  s.out_bitpos = start;
  encode_spectrum(s, values, gi, s.rec.header, end);
  EXPECT_EQ(s.out_bitpos, end);
  // The three sign bits written past the end are erased again.
  for (int q = end - 24; q < end; ++q) EXPECT_EQ(s.out_bit_buffer[q >> 3] >> (q & 7) & 1, 0) << q;
  window_from_out();
  // What follows the granule in the window does not matter to it.
  for (int q = end - 40; q < end; ++q)
    if (q % 3 == 0) s.in_window[q >> 3] |= static_cast<uint8_t>(1u << (q & 7));
  SpectrumBlock got;
  s.in_bitpos = start;
  EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, end), 0);
  EXPECT_EQ(s.in_bitpos, end);
  EXPECT_TRUE(same_values(got, values));

  // A table 23 escape, x = -(15 + 8191): code word for (15, 3), 13 linbits
  // ones, sign 1, then the sign 1 of y = -3 (no linbits below 15). All of
  // it after the code word is ones, so cutting it at the end keeps the values.
  gi = GranuleInfo{};
  gi.big_values = 1;
  gi.table_select[0] = 23;
  values = SpectrumBlock{};
  values.v[0] = -(15 + 8191);
  values.v[1] = -3;
  const int code = pair_code_length[23][15 * 16 + 3];
  clear_out();
  s.out_bitpos = start;
  encode_spectrum(s, values, gi, s.rec.header, start - code - 2);  // 11 linbits and both signs past the end
  window_from_out();
  s.in_bitpos = start;
  EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, start - code - 2), 0);
  EXPECT_TRUE(same_values(got, values));
  clear_out();
  s.out_bitpos = start;
  encode_spectrum(s, values, gi, s.rec.header, start - code - 15);
  window_from_out();
  s.in_bitpos = start;
  EXPECT_EQ(read_bits(s, code), pair_code_bits[23][15 * 16 + 3]);
  EXPECT_EQ(read_bits(s, 13), 8191u);
  EXPECT_EQ(read_bits(s, 1), 1u);  // x negative
  EXPECT_EQ(read_bits(s, 1), 1u);  // y negative
  EXPECT_EQ(read_bits(s, 8), 0u);  // cleared after the end
}

// The scale factors may already have used up part2_3_length or more.
TEST_F(SpectrumCoding, NothingIsCodedWhenStartIsAtOrBelowTheEnd) {
  GranuleInfo gi{};
  gi.big_values = 100;
  gi.table_select[0] = 7;
  gi.table_select[1] = 24;
  gi.table_select[2] = 1;
  SpectrumBlock values{};
  values.v[0] = 5;
  for (int below : {0, 1, 13}) {
    SCOPED_TRACE(below);
    const int32_t end = 8 * 300 + 4;
    random_window(0.5, end + 64);
    std::vector<uint8_t> before(s.in_window_area, s.in_window_area + sizeof s.in_window_area);
    SpectrumBlock got;
    std::memset(&got, 0x33, sizeof got);
    s.in_bitpos = end - below;
    EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, end), 0);
    EXPECT_EQ(s.in_bitpos, end);
    EXPECT_TRUE(same_values(got, SpectrumBlock{}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), s.in_window_area));

    std::memset(s.out_bit_area, 0xFF, sizeof s.out_bit_area);
    s.out_bitpos = end - below;
    encode_spectrum(s, values, gi, s.rec.header, end);
    EXPECT_EQ(s.out_bitpos, end);
    for (int q = end - 30; q < end + 30; ++q) {
      const bool cleared = q >= end - 24 && q < end;
      EXPECT_EQ(s.out_bit_buffer[q >> 3] >> (q & 7) & 1, cleared ? 0 : 1) << q;
    }
  }
}

// Region 0 without a table: its values are not coded, region 1 starts at
// the first bit. Tables 4 and 14 likewise read and write nothing.
TEST_F(SpectrumCoding, RegionsWithoutCodeWordsAreSkipped) {
  for (int skipped : {0, 4, 14}) {
    SCOPED_TRACE(skipped);
    GranuleInfo gi{};
    gi.big_values = 60;
    gi.region0_count = 3;  // region 1 starts at 16 (44.1 kHz)
    gi.region1_count = 2;  // region 2 at 30
    gi.table_select[0] = skipped;
    gi.table_select[1] = 13;
    gi.table_select[2] = skipped;
    SpectrumBlock values{};
    for (int i = 16; i < 30; ++i) values.v[i] = static_cast<int16_t>(i - 23);
    values.v[16] = 7;
    values.v[17] = 0;
    SpectrumBlock written = values;
    // Region 0 without a table is not written at all, whatever it holds.
    // (Tables 4 and 14 would still write sign bits of nonzero values.)
    if (skipped == 0)
      for (int i = 0; i < 16; ++i) written.v[i] = static_cast<int16_t>(i + 1);
    const int length = natural_length(values, gi);
    const int32_t start = 8 * 700;
    clear_out();
    s.out_bitpos = start;
    encode_spectrum(s, written, gi, s.rec.header, start - length);
    window_from_out();
    s.in_bitpos = start;
    EXPECT_EQ(read_bits(s, pair_code_length[13][7 * 16]), pair_code_bits[13][7 * 16]);  // (7, 0) comes first
    SpectrumBlock got;
    s.in_bitpos = start;
    EXPECT_EQ(decode_spectrum(s, got, gi, s.rec.header, start - length), 0);
    EXPECT_TRUE(same_values(got, values));
    EXPECT_EQ(s.in_bitpos, start - length);
  }
}

TEST_F(SpectrumCoding, Count1TableBWritesZeroQuadruplesAsOnes) {
  GranuleInfo gi{};
  gi.count1table_select = 1;
  const SpectrumBlock zeros{};
  const int32_t start = 8 * 400;
  clear_out();
  s.out_bitpos = start;
  encode_spectrum(s, zeros, gi, s.rec.header, start - 4 * 144 - 10);  // 144 quadruples, then 10 tail ones
  window_from_out();
  s.in_bitpos = start;
  for (int k = 0; k < 4 * 144 + 10; k += 10) {
    const int n = std::min(10, 4 * 144 + 10 - k);
    EXPECT_EQ(read_bits(s, n), (1u << n) - 1) << k;
  }
  EXPECT_EQ(read_bits(s, 10), 0u);  // cleared after the end
}

}  // namespace
