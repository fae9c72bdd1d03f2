// The MPEG-1 scale-factor bit count and the scfsi groups of the bands.
#include <gtest/gtest.h>

#include "format/scale_factor_bands.h"

TEST(ScaleFactorBands, ScfsiGroupsCoverTheLongBandsInOrder) {
  // Groups of 6, 5, 5 and 5 bands, as the scfsi bits of a channel count them.
  const int want[MPEG1_LONG_BANDS] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
  for (int sfb = 0; sfb < MPEG1_LONG_BANDS; ++sfb) EXPECT_EQ(SCFSI_GROUP_OF_BAND[sfb], want[sfb]) << sfb;
}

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
    for (int g = 0; g < 4; ++g) rec.scfsi[1][g] = c.scfsi[g];
    EXPECT_EQ(mpeg1_part2_bits(gi, scfsi_reused_groups(rec, 1), c.gr), c.bits) << c.what;
  }
}
