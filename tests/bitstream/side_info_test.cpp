// SPDX-License-Identifier: BSD-3-Clause
// Side information: sizes, refusals, implied values, the derived record
// fields, and bit-exact reading and writing by the one routine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"
#include "bitstream/side_info.h"
#include "support/test_support.h"

namespace {

constexpr int32_t OUT_START = 8 * 16384;

// Version 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5; 64 or 128 kbit/s at the first
// sample rate; mode 3 for one channel, joint stereo for two.
uint32_t make_header(int version, int channels) {
  static constexpr uint32_t TOP[3] = {0xFFFB0000u, 0xFFF30000u, 0xFFE30000u};
  return TOP[version] | 0x9000u | (channels == 1 ? 0xC0u : 0x40u);
}

void reset_record(CodecState& s, uint32_t header) {
  std::memset(static_cast<void*>(&s.rec), 0, sizeof s.rec);
  s.rec.header = header;
}

// A record whose side information every check accepts.
void fill_valid(CodecState& s, uint32_t header) {
  reset_record(s, header);
  FrameRecord& r = s.rec;
  r.main_data_begin = 17;
  r.private_bits = 1;
  for (int gr = 0; gr < 2; ++gr) {
    for (int ch = 0; ch < 2; ++ch) {
      GranuleInfo& g = r.granule[gr][ch];
      g.part2_3_length = 100 + 10 * gr + ch;
      g.big_values = 40;
      g.global_gain = 150;
      g.scalefac_compress = 3;
      g.table_select[0] = 1;
      g.table_select[1] = 15;
      g.table_select[2] = 24;
      g.region0_count = 5;
      g.region1_count = 3;
      g.scalefac_scale = 1;
    }
  }
}

// Writes the record's side information at OUT_START; returns the routine's
// result and the bytes written (in stream order, `bits` bits).
int write_side_info(CodecState& s, Bytes* bytes, int* bits) {
  reset_output_buffer(s, OUT_START);
  s.direction = DIR_WRITE;
  const int result = code_side_info(s);
  *bits = OUT_START - s.out_bitpos;
  bytes->clear();
  for (int i = 0; i < (*bits + 7) / 8; ++i) bytes->push_back(s.out_bit_buffer[OUT_START / 8 - 1 - i]);
  return result;
}

// Reads side information from `bytes` with the header already in the
// record; returns the result and the bits consumed.
int read_side_info(CodecState& s, const Bytes& bytes, int* bits) {
  load_input_window(s, bytes);
  const int32_t start = s.in_bitpos;
  s.direction = DIR_READ;
  const int result = code_side_info(s);
  *bits = start - s.in_bitpos;
  return result;
}

struct Layout {
  int version, channels, bits;
};
constexpr Layout LAYOUTS[] = {
    {0, 2, 256}, {0, 1, 136}, {1, 2, 136}, {1, 1, 72}, {2, 2, 136}, {2, 1, 72},
};

}  // namespace

TEST(SideInfo, SizeByVersionAndChannelCount) {
  TestState state;
  CodecState& s = *state;
  for (const Layout& l : LAYOUTS) {
    const uint32_t h = make_header(l.version, l.channels);
    fill_valid(s, h);
    Bytes bytes;
    int written = 0, read = 0;
    EXPECT_EQ(write_side_info(s, &bytes, &written), SIDE_INFO_OK);
    EXPECT_EQ(written, l.bits) << "version " << l.version << " channels " << l.channels;
    reset_record(s, h);
    EXPECT_EQ(read_side_info(s, bytes, &read), SIDE_INFO_OK);
    EXPECT_EQ(read, l.bits) << "version " << l.version << " channels " << l.channels;
  }
}

// Each case changes one granule's coded values; the side information is
// written, then read back. Refusals are reported by both directions, and
// the reader still consumes the whole side information.
TEST(SideInfo, RefusesOutOfRangeValuesOnly) {
  TestState state;
  CodecState& s = *state;
  struct Case {
    const char* name;
    std::function<void(GranuleInfo&)> change;
    int expected;
  };
  const Case cases[] = {
      {"big_values 288", [](GranuleInfo& g) { g.big_values = 288; }, SIDE_INFO_OK},
      {"big_values 289", [](GranuleInfo& g) { g.big_values = 289; }, SIDE_INFO_REFUSED},
      {"big_values 511", [](GranuleInfo& g) { g.big_values = 511; }, SIDE_INFO_REFUSED},
      {"regions 15 + 5", [](GranuleInfo& g) { g.region0_count = 15, g.region1_count = 5; }, SIDE_INFO_OK},
      {"regions 13 + 7", [](GranuleInfo& g) { g.region0_count = 13, g.region1_count = 7; }, SIDE_INFO_OK},
      {"regions 15 + 6", [](GranuleInfo& g) { g.region0_count = 15, g.region1_count = 6; }, SIDE_INFO_REFUSED},
      {"regions 14 + 7", [](GranuleInfo& g) { g.region0_count = 14, g.region1_count = 7; }, SIDE_INFO_REFUSED},
      {"tables 3, 13, 31",
       [](GranuleInfo& g) { g.table_select[0] = 3, g.table_select[1] = 13, g.table_select[2] = 31; }, SIDE_INFO_OK},
      {"tables 5, 15, 0",
       [](GranuleInfo& g) { g.table_select[0] = 5, g.table_select[1] = 15, g.table_select[2] = 0; }, SIDE_INFO_OK},
      {"table_select[0] 4", [](GranuleInfo& g) { g.table_select[0] = 4; }, SIDE_INFO_REFUSED},
      {"table_select[1] 4", [](GranuleInfo& g) { g.table_select[1] = 4; }, SIDE_INFO_REFUSED},
      {"table_select[2] 4", [](GranuleInfo& g) { g.table_select[2] = 4; }, SIDE_INFO_REFUSED},
      {"table_select[0] 14", [](GranuleInfo& g) { g.table_select[0] = 14; }, SIDE_INFO_REFUSED},
      {"table_select[1] 14", [](GranuleInfo& g) { g.table_select[1] = 14; }, SIDE_INFO_REFUSED},
      {"table_select[2] 14", [](GranuleInfo& g) { g.table_select[2] = 14; }, SIDE_INFO_REFUSED},
      // Window switching: the region counts are implied (7 + 22 would fail
      // the sum test) and only table slots 0 and 1 are coded.
      {"window switching, held regions 15 + 7",
       [](GranuleInfo& g) { g.window_switching_flag = 1, g.block_type = 2, g.region0_count = 15, g.region1_count = 7; },
       SIDE_INFO_OK},
      {"window switching, block_type 0", [](GranuleInfo& g) { g.window_switching_flag = 1, g.block_type = 0; },
       SIDE_INFO_OK},
      {"window switching, held table_select[2] 14",
       [](GranuleInfo& g) { g.window_switching_flag = 1, g.block_type = 1, g.table_select[2] = 14; }, SIDE_INFO_OK},
      {"window switching, table_select[0] 14",
       [](GranuleInfo& g) { g.window_switching_flag = 1, g.block_type = 3, g.table_select[0] = 14; },
       SIDE_INFO_REFUSED},
      {"window switching, table_select[1] 4",
       [](GranuleInfo& g) {
         g.window_switching_flag = 1, g.block_type = 2, g.mixed_block_flag = 1, g.table_select[1] = 4;
       },
       SIDE_INFO_REFUSED},
  };
  // The changed granule: the last one coded, and the only one.
  struct Where {
    int version, channels, gr, ch;
  };
  for (const Where& w : {Where{0, 2, 1, 1}, Where{0, 1, 0, 0}, Where{1, 1, 0, 0}, Where{2, 2, 0, 1}}) {
    const uint32_t h = make_header(w.version, w.channels);
    const int size = side_info_bytes(h) * 8;
    for (const Case& c : cases) {
      const std::string label = std::string(c.name) + ", version " + std::to_string(w.version) + " channels " +
                                std::to_string(w.channels);
      fill_valid(s, h);
      c.change(s.rec.granule[w.gr][w.ch]);
      Bytes bytes;
      int bits = 0;
      EXPECT_EQ(write_side_info(s, &bytes, &bits), c.expected) << "writing " << label;
      reset_record(s, h);
      EXPECT_EQ(read_side_info(s, bytes, &bits), c.expected) << "reading " << label;
      EXPECT_EQ(bits, size) << label;
    }
  }
}

// Values the bitstream leaves out: with window switching table_select[2] is
// 0, region1_count 22 and region0_count 7, or 5 for MPEG-2 / 2.5 short
// blocks; without it block_type and mixed_block_flag are 0.
TEST(SideInfo, ImpliedValuesWhenReading) {
  TestState state;
  CodecState& s = *state;
  struct Case {
    int version, window_switching, block_type, mixed, region0;
  };
  const Case cases[] = {
      {0, 1, 2, 0, 7}, {0, 1, 2, 1, 7}, {0, 1, 1, 0, 7}, {0, 1, 3, 0, 7}, {0, 1, 0, 0, 7},
      {1, 1, 2, 0, 5}, {1, 1, 2, 1, 5}, {1, 1, 1, 0, 7}, {1, 1, 3, 1, 7}, {1, 1, 0, 0, 7},
      {2, 1, 2, 0, 5}, {2, 1, 2, 1, 5}, {2, 1, 1, 0, 7}, {2, 1, 3, 0, 7},
      {0, 0, 0, 0, 9}, {1, 0, 0, 0, 9},
  };
  for (const Case& c : cases) {
    const uint32_t h = make_header(c.version, 1);
    fill_valid(s, h);
    GranuleInfo& g = s.rec.granule[0][0];
    g.window_switching_flag = c.window_switching;
    g.block_type = c.block_type;
    g.mixed_block_flag = c.mixed;
    g.region0_count = 9;
    g.region1_count = 4;
    Bytes bytes;
    int bits = 0;
    write_side_info(s, &bytes, &bits);
    // Stale values the reader must replace.
    reset_record(s, h);
    g.block_type = 2;
    g.mixed_block_flag = 1;
    g.table_select[2] = 31;
    g.region0_count = 15;
    g.region1_count = 7;
    ASSERT_EQ(read_side_info(s, bytes, &bits), SIDE_INFO_OK);
    const std::string label = "version " + std::to_string(c.version) + " ws " + std::to_string(c.window_switching) +
                              " block_type " + std::to_string(c.block_type) + " mixed " + std::to_string(c.mixed);
    EXPECT_EQ(g.block_type, c.block_type) << label;
    EXPECT_EQ(g.mixed_block_flag, c.mixed) << label;
    EXPECT_EQ(g.region0_count, c.region0) << label;
    EXPECT_EQ(g.region1_count, c.window_switching ? 22 : 4) << label;
    EXPECT_EQ(g.table_select[2], c.window_switching ? 0 : 24) << label;
  }
}

// effective_main_data_begin is 0 unless the frame directly follows an
// accepted frame; main_data_begin keeps the coded value either way.
TEST(SideInfo, EffectiveMainDataBeginFollowsTheNoPreviousFrameFlag) {
  TestState state;
  CodecState& s = *state;
  const uint32_t h = make_header(0, 2);
  for (int32_t flag : {1, -1, 0}) {
    fill_valid(s, h);
    s.rec.main_data_begin = 300;
    s.rec.effective_main_data_begin = 123;
    s.no_prev_frame_out = flag;
    Bytes bytes;
    int bits = 0;
    write_side_info(s, &bytes, &bits);
    EXPECT_EQ(s.rec.effective_main_data_begin, flag ? 0 : 300) << "writing, flag " << flag;
    EXPECT_EQ((bytes[0] << 1) | (bytes[1] >> 7), 300) << "main_data_begin is coded as is";

    reset_record(s, h);
    s.rec.effective_main_data_begin = 123;
    s.no_prev_frame_in = flag;
    read_side_info(s, bytes, &bits);
    EXPECT_EQ(s.rec.main_data_begin, 300) << "reading, flag " << flag;
    EXPECT_EQ(s.rec.effective_main_data_begin, flag ? 0 : 300) << "reading, flag " << flag;
  }
}

// A raw frame holds part2_3_length 0 and the coded lengths aside: the writer
// codes the saved lengths and leaves part2_3_total at 0.
TEST(SideInfo, RawFrameWritesTheSavedLengths) {
  TestState state;
  CodecState& s = *state;
  const uint32_t h = make_header(0, 2);
  fill_valid(s, h);
  const int saved[2][2] = {{1234, 77}, {4095, 1}};
  s.rec.raw_main_data = 1;
  s.rec.part2_3_total = 999;
  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch) {
      s.rec.granule[gr][ch].part2_3_length = 0;
      s.rec.granule[gr][ch].saved_part2_3_length = saved[gr][ch];
    }
  Bytes bytes;
  int bits = 0;
  write_side_info(s, &bytes, &bits);
  EXPECT_EQ(s.rec.part2_3_total, 0);

  reset_record(s, h);
  s.rec.raw_main_data = 1;
  read_side_info(s, bytes, &bits);
  EXPECT_EQ(s.rec.raw_main_data, 0);
  EXPECT_EQ(s.rec.part2_3_total, 1234 + 77 + 4095 + 1);
  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(s.rec.granule[gr][ch].part2_3_length, saved[gr][ch]);
}

// Fields a frame does not code keep what the record held: scfsi in MPEG-2 /
// 2.5 and of an absent channel, the blocks of absent granules and channels,
// subblock_gain without window switching, preflag in MPEG-2 / 2.5.
TEST(SideInfo, FieldsTheFrameDoesNotCodeKeepTheirValues) {
  TestState state;
  CodecState& s = *state;
  for (const Layout& l : LAYOUTS) {
    const uint32_t h = make_header(l.version, l.channels);
    fill_valid(s, h);
    Bytes bytes;
    int bits = 0;
    write_side_info(s, &bytes, &bits);

    reset_record(s, h);
    FrameRecord& r = s.rec;
    for (int ch = 0; ch < 2; ++ch)
      for (int b = 0; b < 4; ++b) r.scfsi[ch][b] = 7 + ch * 4 + b;
    for (int gr = 0; gr < 2; ++gr)
      for (int ch = 0; ch < 2; ++ch) {
        auto* raw = reinterpret_cast<uint8_t*>(&r.granule[gr][ch]);
        for (size_t i = 0; i < sizeof(GranuleInfo); ++i) raw[i] = static_cast<uint8_t>(0x40 + 5 * gr + 3 * ch + i);
      }
    const FrameRecord before = r;
    read_side_info(s, bytes, &bits);
    const std::string label = "version " + std::to_string(l.version) + " channels " + std::to_string(l.channels);
    const bool mpeg1 = l.version == 0;
    for (int ch = 0; ch < 2; ++ch) {
      const bool coded = mpeg1 && ch < l.channels;
      EXPECT_EQ(coded, std::memcmp(r.scfsi[ch], before.scfsi[ch], sizeof r.scfsi[ch]) != 0) << label << " ch " << ch;
    }
    for (int gr = 0; gr < 2; ++gr)
      for (int ch = 0; ch < 2; ++ch) {
        const GranuleInfo& g = r.granule[gr][ch];
        const GranuleInfo& old = before.granule[gr][ch];
        if (gr >= (mpeg1 ? 2 : 1) || ch >= l.channels) {
          EXPECT_EQ(std::memcmp(&g, &old, sizeof g), 0) << label << " absent granule " << gr << " ch " << ch;
          continue;
        }
        EXPECT_EQ(g.part2_3_length, 100 + 10 * gr + ch) << label;
        EXPECT_EQ(std::memcmp(g.subblock_gain, old.subblock_gain, sizeof g.subblock_gain), 0) << label;
        EXPECT_EQ(g.saved_part2_3_length, old.saved_part2_3_length) << label;
        EXPECT_EQ(g.reserved, old.reserved) << label;
        if (mpeg1) {
          EXPECT_EQ(g.preflag, 0) << label;
        } else {
          EXPECT_EQ(g.preflag, old.preflag) << label;
        }
      }
  }
}

// Any bit pattern, refused or not, is read and written back identically,
// and both directions agree on the refusal.
TEST(SideInfo, RandomSideInformationRoundTripsBitExactly) {
  TestState state;
  CodecState& s = *state;
  std::mt19937 rng(42);
  for (const Layout& l : LAYOUTS) {
    const uint32_t h = make_header(l.version, l.channels);
    int refused = 0;
    for (int n = 0; n < 400; ++n) {
      Bytes in(static_cast<size_t>(l.bits / 8));
      for (auto& b : in) b = static_cast<uint8_t>(rng());
      if (n % 2) {
        // Clear the top big_values bit of every granule, so that many
        // patterns are accepted as well.
        const int frame_bits = l.version == 0 ? (l.channels == 1 ? 18 : 20) : (l.channels == 1 ? 9 : 10);
        const int granule_bits = l.version == 0 ? 59 : 63;
        for (int k = 0; k < (l.version == 0 ? 2 : 1) * l.channels; ++k) {
          const int bit = frame_bits + k * granule_bits + 12;
          in[bit / 8] = static_cast<uint8_t>(in[bit / 8] & ~(0x80 >> (bit % 8)));
        }
      }
      reset_record(s, h);
      int read_bits_n = 0, written_bits = 0;
      const int read_result = read_side_info(s, in, &read_bits_n);
      ASSERT_EQ(read_bits_n, l.bits);
      Bytes out;
      const int write_result = write_side_info(s, &out, &written_bits);
      ASSERT_EQ(written_bits, l.bits);
      EXPECT_EQ(out, in) << "version " << l.version << " channels " << l.channels << " pattern " << n;
      EXPECT_EQ(write_result, read_result);
      refused += read_result == SIDE_INFO_REFUSED;
    }
    // Both outcomes occur, so both paths were exercised.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 400);
  }
}
