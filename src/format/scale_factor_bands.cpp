// SPDX-License-Identifier: BSD-3-Clause
// scale_factor_bands.cpp - scale-factor band tables and the scale-factor
// bit counts of MPEG-1 and MPEG-2/2.5 granules.
#include "format/scale_factor_bands.h"

#include "format/lsf_scalefac_tables.h"

// Counts the bits a granule's scale factors take and, in the other direction, finds a
// scalefac_compress whose widths hold given factors. Counting turns the code into widths and
// multiplies each by the number of factors sent at it. Fitting first measures the largest factor
// per width group, then searches the 16 MPEG-1 codes or computes the LSF code directly. Both
// directions rely on the same tables, so a changed layout affects both.
const uint8_t nr_of_sfb[3][6][4] = {
    {{6, 5, 5, 5}, {6, 5, 7, 3}, {11, 10, 0, 0}, {7, 7, 7, 0}, {6, 6, 6, 3}, {8, 8, 5, 0}},
    {{9, 9, 9, 9}, {9, 9, 12, 6}, {18, 18, 0, 0}, {12, 12, 12, 0}, {12, 9, 9, 6}, {15, 12, 9, 0}},
    {{6, 9, 9, 9}, {6, 9, 12, 6}, {15, 18, 0, 0}, {6, 15, 12, 0}, {6, 12, 9, 6}, {6, 18, 9, 0}},
};

// Row 0 is the width of the lower bands, row 1 that of the upper ones; code 15 gives the widest
// pair, 4 and 3 bits.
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
  // Bit g of the mask drops group g, except in granule 0, which ignores the mask.
  for (int g = 0; g < 4; ++g)
    if (gr == 0 || !((reused_groups >> g) & 1))
      bits += (SCFSI_BAND_START[g + 1] - SCFSI_BAND_START[g]) * (g < 2 ? s1 : s2);
  return bits;
}

int32_t lsf_part2_bits(const GranuleInfo& gi, bool intensity_right) {
  // The masks keep the index inside its table for any field value. A long block with code 212
  // outside the intensity case has widths 2, 3, 1, 0 and counts 6, 5, 5, 5: 12 + 15 + 5 + 0 = 32
  // bits.
  const uint32_t entry = intensity_right ? lsf_is_sfc_table[(gi.scalefac_compress >> 1) & 255]
                                         : lsf_sfc_table[gi.scalefac_compress & 511];
  const int kind = gi.block_type == 2 ? (gi.mixed_block_flag ? 2 : 1) : 0;
  const uint8_t* counts = nr_of_sfb[kind][(entry >> 12) & 7];
  int32_t bits = 0;
  for (int part = 0; part < 4; ++part) bits += counts[part] * static_cast<int32_t>((entry >> (3 * part)) & 7);
  return bits;
}

namespace {

// Bits a scale-factor length needs for value v.
int bits_for(int v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<uint32_t>(v)); }

// Returns -1 when no code is wide enough: a counted factor of 16 needs 5 bits.
int32_t fitting_mpeg1(const GranuleInfo& gi, const uint16_t* sf, uint32_t reused_groups, int gr) {
  int max1 = 0, max2 = 0;
  if (gi.window_switching_flag && gi.block_type == 2) {
    int first_short = 0;
    if (gi.mixed_block_flag) {
      for (int sfb = 0; sfb < MPEG1_MIXED_LONG_BANDS; ++sfb) max1 = sf[sfb] > max1 ? sf[sfb] : max1;
      first_short = MPEG1_MIXED_FIRST_SHORT;
    }
    for (int sfb = first_short; sfb < MPEG1_SHORT_BANDS; ++sfb)
      for (int w = 0; w < 3; ++w) {
        int& m = sfb < MPEG1_SHORT_SLEN2_FROM ? max1 : max2;
        // Short factors start at index 39, three windows per band, whereas fitting_lsf reads its
        // factors without gaps from index 0.
        const int v = sf[39 + 3 * sfb + w];
        m = v > m ? v : m;
      }
  } else {
    for (int sfb = 0; sfb < MPEG1_LONG_BANDS; ++sfb) {
      if (gr == 1 && ((reused_groups >> SCFSI_GROUP_OF_BAND[sfb]) & 1)) continue;
      int& m = sfb < MPEG1_LONG_SLEN2_FROM ? max1 : max2;
      m = sf[sfb] > m ? sf[sfb] : m;
    }
  }
  const int need1 = bits_for(max1), need2 = bits_for(max2);
  int32_t best = -1, best_bits = 0;
  for (int k = 0; k < 16; ++k) {
    if (mpeg1_slen[0][k] < need1 || mpeg1_slen[1][k] < need2) continue;
    GranuleInfo g = gi;
    g.scalefac_compress = k;
    const int32_t bits = mpeg1_part2_bits(g, 0, 0);
    // The strict comparison keeps the lowest code on a tie.
    if (best < 0 || bits < best_bits) best = k, best_bits = bits;
  }
  return best;
}

int32_t fitting_lsf(const GranuleInfo& gi, const uint16_t* sf) {
  const bool pre = gi.preflag & 1;
  const int kind = gi.block_type == 2 ? (gi.mixed_block_flag ? 2 : 1) : 0;
  const uint8_t* counts = nr_of_sfb[kind][pre ? 2 : 0];
  int need[4] = {0, 0, 0, 0};
  for (int part = 0, idx = 0; part < 4; ++part)
    for (int i = 0; i < counts[part]; ++i, ++idx) {
      const int bits = bits_for(sf[idx]);
      need[part] = bits > need[part] ? bits : need[part];
    }
  if (pre) {
    // Entries from 500 on carry the preflag and pack two widths in base 3; these limits keep the
    // result at or below 500 + 9 + 2 = 511.
    if (need[0] > 3 || need[1] > 2) return -1;
    return 500 + need[0] * 3 + need[1];
  }
  if (need[0] > 4 || need[1] > 4 || need[2] > 3 || need[3] > 3) return -1;
  // Inverts the first branch of make_sfc_table: widths 2, 3, 1, 0 give (13 << 4) + 4 + 0 = 212,
  // and the limits above cap the result at 399.
  return ((need[0] * 5 + need[1]) << 4) + (need[2] << 2) + need[3];
}

}  // namespace

int32_t fitting_scalefac_compress(const GranuleInfo& gi, const uint16_t* sf, bool mpeg1, uint32_t reused_groups,
                                  int gr) {
  return mpeg1 ? fitting_mpeg1(gi, sf, reused_groups, gr) : fitting_lsf(gi, sf);
}
