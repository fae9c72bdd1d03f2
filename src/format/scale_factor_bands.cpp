// scale_factor_bands.cpp - scale-factor band tables and the MPEG-1
// scale-factor bit count.
#include "format/scale_factor_bands.h"

const uint8_t nr_of_sfb[3][6][4] = {
    {{6, 5, 5, 5}, {6, 5, 7, 3}, {11, 10, 0, 0}, {7, 7, 7, 0}, {6, 6, 6, 3}, {8, 8, 5, 0}},
    {{9, 9, 9, 9}, {9, 9, 12, 6}, {18, 18, 0, 0}, {12, 12, 12, 0}, {12, 9, 9, 6}, {15, 12, 9, 0}},
    {{6, 9, 9, 9}, {6, 9, 12, 6}, {15, 18, 0, 0}, {6, 15, 12, 0}, {6, 12, 9, 6}, {6, 18, 9, 0}},
};

const uint8_t mpeg1_slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

int32_t mpeg1_part2_bits(const GranuleInfo& gi, uint32_t reused_groups, int gr) {
  const int sfc = gi.scalefac_compress & 15;
  const int s1 = mpeg1_slen[0][sfc], s2 = mpeg1_slen[1][sfc];
  if (gi.window_switching_flag && gi.block_type == 2) {
    const int long_bands = gi.mixed_block_flag ? MPEG1_MIXED_LONG_BANDS : 0;
    const int first_short = gi.mixed_block_flag ? MPEG1_MIXED_FIRST_SHORT : 0;
    return long_bands * s1 + 3 * (MPEG1_SHORT_SLEN2_FROM - first_short) * s1 +
           3 * (MPEG1_SHORT_BANDS - MPEG1_SHORT_SLEN2_FROM) * s2;
  }
  int32_t bits = 0;
  for (int g = 0; g < 4; ++g)
    if (gr == 0 || !((reused_groups >> g) & 1))
      bits += (SCFSI_BAND_START[g + 1] - SCFSI_BAND_START[g]) * (g < 2 ? s1 : s2);
  return bits;
}
