// SPDX-License-Identifier: BSD-3-Clause
// The scale-factor bit counts (MPEG-1 and MPEG-2/2.5), the scfsi groups of the
// bands, and the scalefac_compress that fits a set of scale factors.
#include <gtest/gtest.h>

#include "format/lsf_scalefac_tables.h"
#include "format/scale_factor_bands.h"

// Pins down how many bits the scale factors of a granule take and then goes the other way, from a
// set of values to the scalefac_compress that fits them. The bit-count tests compare hand-computed
// sums, band count times length, with what the MPEG-1 and MPEG-2/2.5 functions return. The fitting
// tests fill an array from the same length tables and expect the index they started from, or name
// one nonzero value and the index it must lead to. Each case starts from a zeroed GranuleInfo, so
// no case depends on another.
TEST(ScaleFactorBands, ScfsiGroupsCoverTheLongBandsInOrder) {
  // Groups of 6, 5, 5 and 5 bands, as the scfsi bits of a channel count them.
  const int want[MPEG1_LONG_BANDS] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
  for (int sfb = 0; sfb < MPEG1_LONG_BANDS; ++sfb) EXPECT_EQ(SCFSI_GROUP_OF_BAND[sfb], want[sfb]) << sfb;
}

// Bands below 11 take slen1 bits and the rest slen2. With scfsi {1, 0, 1, 0}, groups 1 (bands 6 to
// 10) and 3 (bands 16 to 20) are coded: 5 * 4 + 5 * 3 = 35 bits. In mixed blocks, 8 long bands
// plus short bands 3 to 5 in three windows make the 17 values at slen1.
TEST(ScaleFactorBands, Mpeg1Part2BitsTable) {
  struct Case {
    int scalefac_compress, window_switching, block_type, mixed, gr;
    int32_t scfsi[4];
    int32_t bits;
    const char* what;
  };
  // scalefac_compress 15: slen1 4, slen2 3; 4: slen1 3, slen2 0; 9: 2 and 2.
  const Case cases[] = {
      {15, 0, 0, 0, 0, {0, 0, 0, 0}, 11 * 4 + 10 * 3, "long, granule 0"},
      {15, 0, 0, 0, 0, {1, 1, 1, 1}, 11 * 4 + 10 * 3, "granule 0 ignores scfsi"},
      {15, 0, 0, 0, 1, {0, 0, 0, 0}, 11 * 4 + 10 * 3, "granule 1, no reuse"},
      {15, 0, 0, 0, 1, {1, 1, 1, 1}, 0, "granule 1 reuses every group"},
      {15, 0, 0, 0, 1, {1, 0, 1, 0}, 5 * 4 + 5 * 3, "groups 1 and 3 coded"},
      {15, 0, 0, 0, 1, {0, 1, 0, 1}, 6 * 4 + 5 * 3, "groups 0 and 2 coded"},
      {15, 0, 0, 0, 1, {2, 2, 2, 2}, 11 * 4 + 10 * 3, "scfsi counts by bit 0"},
      {15, 1, 2, 0, 0, {0, 0, 0, 0}, 18 * 4 + 18 * 3, "short blocks"},
      {15, 1, 2, 0, 1, {1, 1, 1, 1}, 18 * 4 + 18 * 3, "short blocks ignore scfsi"},
      {15, 1, 2, 1, 0, {0, 0, 0, 0}, 17 * 4 + 18 * 3, "mixed blocks: 8 long bands, short from band 3"},
      {15, 1, 1, 1, 0, {0, 0, 0, 0}, 11 * 4 + 10 * 3, "window switching with block_type 1 is long"},
      {15, 0, 2, 0, 0, {0, 0, 0, 0}, 11 * 4 + 10 * 3, "block_type 2 without window switching is long"},
      {4, 0, 0, 0, 0, {0, 0, 0, 0}, 11 * 3, "slen2 0"},
      {16 + 4, 0, 0, 0, 0, {0, 0, 0, 0}, 11 * 3, "scalefac_compress counts by its low four bits"},
      {9, 1, 2, 0, 1, {0, 0, 0, 0}, 36 * 2, "short blocks, slen 2 and 2"},
      {0, 0, 0, 0, 0, {0, 0, 0, 0}, 0, "no scale factors"},
  };
  for (const Case& c : cases) {
    GranuleInfo gi{};
    gi.scalefac_compress = c.scalefac_compress;
    gi.window_switching_flag = c.window_switching;
    gi.block_type = c.block_type;
    gi.mixed_block_flag = c.mixed;
    FrameRecord rec{};
    // The flags go to channel 1 and channel 1 is queried below, so reading channel 0 would find
    // zeros and fail the reuse cases.
    for (int g = 0; g < 4; ++g) rec.scfsi[1][g] = c.scfsi[g];
    EXPECT_EQ(mpeg1_part2_bits(gi, scfsi_reused_groups(rec, 1), c.gr), c.bits) << c.what;
  }
}

TEST(ScaleFactorBands, LsfPart2BitsTable) {
  struct Case {
    int scalefac_compress, block_type, mixed;
    bool intensity_right;
    int32_t bits;
    const char* what;
  };
  // The ranges of scalefac_compress pick the layout: below 400, from 400, and from 500 with
  // preflag. The intensity right channel halves the value first, so 358 and 359 both give 7 * (4 +
  // 5 + 5) = 98 bits.
  const Case cases[] = {
      {0, 0, 0, false, 0, "no scale factors"},
      {399, 0, 0, false, 6 * 4 + 5 * 4 + 5 * 3 + 5 * 3, "lengths 4 4 3 3 over parts of 6 5 5 5"},
      {399, 2, 0, false, 9 * (4 + 4 + 3 + 3), "short blocks: parts of 9"},
      {399, 2, 1, false, 6 * 4 + 9 * 4 + 9 * 3 + 9 * 3, "mixed blocks: parts of 6 9 9 9"},
      {400 + 99, 0, 0, false, 6 * 4 + 5 * 4 + 7 * 3, "second layout: lengths 4 4 3 over parts of 6 5 7"},
      {511, 0, 0, false, 11 * 3 + 10 * 2, "preflag layout: lengths 3 2 over parts of 11 10"},
      {2 * 179, 0, 0, true, 7 * (4 + 5 + 5), "intensity right channel: its own table at scalefac_compress / 2"},
      {2 * 179 + 1, 0, 0, true, 7 * (4 + 5 + 5), "... which drops the low bit"},
  };
  for (const Case& c : cases) {
    GranuleInfo gi{};
    gi.scalefac_compress = c.scalefac_compress;
    gi.block_type = c.block_type;
    // Short blocks need both fields set; block_type 2 alone would describe a granule that the
    // MPEG-1 count treats as long.
    gi.window_switching_flag = c.block_type == 2;
    gi.mixed_block_flag = c.mixed;
    EXPECT_EQ(lsf_part2_bits(gi, c.intensity_right), c.bits) << c.what;
  }
}

namespace {

// Scale factors holding the largest value each length of gi's
// scalefac_compress allows (MPEG-2/2.5 layout, entries in part order).
void fill_lsf_maxima(const GranuleInfo& gi, uint16_t (&sf)[78]) {
  // An entry packs four 3-bit lengths, part 0 in the lowest bits, and above them at bit 12 the row
  // of nr_of_sfb that gives the part sizes.
  const uint32_t entry = lsf_sfc_table[gi.scalefac_compress];
  const int kind = gi.block_type == 2 ? (gi.mixed_block_flag ? 2 : 1) : 0;
  const uint8_t* counts = nr_of_sfb[kind][(entry >> 12) & 7];
  // idx runs on across the parts, so values lie without gaps from index 0, for short blocks too. A
  // length of 3 writes 7; a length of 0 writes 0 but still advances idx.
  int idx = 0;
  for (int part = 0; part < 4; ++part)
    for (int i = 0; i < counts[part]; ++i) sf[idx++] = static_cast<uint16_t>((1 << ((entry >> (3 * part)) & 7)) - 1);
}

}  // namespace

TEST(ScaleFactorBands, FittingScalefacCompressGivesBackEveryValueAtItsMaxima) {
  // Filled to the maxima of its lengths, every scalefac_compress is the one
  // that fits (lengths name it uniquely; longer ones cost more bits).
  for (int block_type : {0, 2})
    for (int k = 0; k < 16; ++k) {
      GranuleInfo gi{};
      gi.scalefac_compress = k;
      gi.block_type = block_type;
      gi.window_switching_flag = block_type == 2;
      uint16_t sf[78] = {};
      // The largest values the two lengths hold: k = 15 has lengths 4 and 3, hence 15 and 7. One
      // less in a length could no longer hold them.
      const int s1 = (1 << mpeg1_slen[0][k]) - 1, s2 = (1 << mpeg1_slen[1][k]) - 1;
      if (block_type == 2) {
        // Short-block values start at index 39 here, three windows per band, so band 5, window 2
        // is at 39 + 15 + 2 = 56.
        for (int sfb = 0; sfb < MPEG1_SHORT_BANDS; ++sfb)
          for (int w = 0; w < 3; ++w)
            sf[39 + 3 * sfb + w] = static_cast<uint16_t>(sfb < MPEG1_SHORT_SLEN2_FROM ? s1 : s2);
      } else {
        for (int sfb = 0; sfb < MPEG1_LONG_BANDS; ++sfb)
          sf[sfb] = static_cast<uint16_t>(sfb < MPEG1_LONG_SLEN2_FROM ? s1 : s2);
      }
      gi.scalefac_compress = 99;  // the answer must not read the field
      EXPECT_EQ(fitting_scalefac_compress(gi, sf, true, 0, 0), k) << "MPEG-1 block_type " << block_type;
    }
  // kind numbers the block shapes as fill_lsf_maxima does: 0 long, 1 short, 2 mixed.
  for (int kind = 0; kind < 3; ++kind)
    for (int c = 0; c < 512; ++c) {
      if (c >= 400 && c < 500) continue;  // a layout such an encoder does not choose
      GranuleInfo gi{};
      gi.scalefac_compress = c;
      gi.block_type = kind ? 2 : 0;
      gi.window_switching_flag = kind != 0;
      gi.mixed_block_flag = kind == 2;
      // preflag is an input to the fit, since it selects the two-part layout that starts at 500.
      gi.preflag = c >= 500;
      uint16_t sf[78] = {};
      fill_lsf_maxima(gi, sf);
      // Cleared only after the fill, which reads it to look up the lengths; from here on the
      // values alone must lead back to c.
      gi.scalefac_compress = 0;
      EXPECT_EQ(fitting_scalefac_compress(gi, sf, false, 0, 0), c) << "MPEG-2 kind " << kind;
    }
}

TEST(ScaleFactorBands, FittingScalefacCompressCases) {
  struct Case {
    bool mpeg1;
    int gr, preflag;
    uint32_t reused;
    int band, value;  // one nonzero long-block entry
    int32_t want;
    const char* what;
  };
  // Among the lengths that hold the value, the fewest bits win. For a 1 in band 3, index 5 costs
  // 11 + 10 = 21 bits while index 4 (lengths 3 and 0) costs 33. For an 8 there, index 14 takes 11
  // * 4 + 10 * 2 = 64 bits against 74 for 15. The answer is -1 when no length is long enough.
  const Case cases[] = {
      {true, 0, 0, 0, 0, 0, 0, "all zero: no lengths"},
      {true, 0, 0, 0, 3, 1, 5, "1 in a low band: slen 1 and 1, the cheapest holding it"},
      {true, 0, 0, 0, 15, 1, 1, "1 in a high band: slen 0 and 1"},
      {true, 0, 0, 0, 3, 8, 14, "8 in a low band: slen1 4, the cheaper of 14 and 15"},
      {true, 0, 0, 0, 15, 8, -1, "8 in a high band: slen2 stops at 3"},
      {true, 1, 0, 0x1, 3, 8, 0, "granule 1: a reused group codes nothing"},
      {true, 0, 0, 0x1, 3, 8, 14, "granule 0 reuses nothing"},
      {false, 0, 0, 0, 20, 7, 3, "MPEG-2: 7 in the last part, length 3"},
      {false, 0, 1, 0, 20, 3, 500 + 2, "preflag layout: 3 in its second part"},
      {false, 0, 1, 0, 0, 8, -1, "preflag layout: its first part holds 3 bits"},
  };
  for (const Case& c : cases) {
    GranuleInfo gi{};
    gi.preflag = c.preflag;
    uint16_t sf[78] = {};
    sf[c.band] = static_cast<uint16_t>(c.value);
    // reused is a mask with bit g for scfsi group g: 0x1 drops bands 0 to 5, and with them the 8
    // in band 3, but only in granule 1.
    EXPECT_EQ(fitting_scalefac_compress(gi, sf, c.mpeg1, c.reused, c.gr), c.want) << c.what;
  }
}
