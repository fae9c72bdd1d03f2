// SPDX-License-Identifier: BSD-3-Clause
// scale_factor_bands.h - how the scale factors of a Layer III granule are
// laid out: band counts per part (MPEG-2/2.5), lengths by scalefac_compress
// and the bands each length covers (MPEG-1), the scfsi groups, and the bit
// count of a granule's scale factors that follows from them.
#pragma once

#include <array>
#include <cstdint>

#include "format/frame_record.h"

// Scale-factor band counts by block kind (0 long, 1 short, 2 mixed),
// table index 0-5 and part 0-3.
extern const uint8_t nr_of_sfb[3][6][4];

// MPEG-1 scale-factor lengths slen1 (row 0) and slen2 (row 1) by
// scalefac_compress.
extern const uint8_t mpeg1_slen[2][16];

// MPEG-1 long blocks: bands 0..20; slen1 covers the bands below
// MPEG1_LONG_SLEN2_FROM, slen2 the rest.
constexpr int MPEG1_LONG_BANDS = 21;
constexpr int MPEG1_LONG_SLEN2_FROM = 11;
// MPEG-1 short blocks: bands 0..11 with three windows each (mixed blocks:
// long bands 0..7 at slen1, then short bands from MPEG1_MIXED_FIRST_SHORT);
// slen1 covers the bands below MPEG1_SHORT_SLEN2_FROM, slen2 the rest.
constexpr int MPEG1_SHORT_BANDS = 12;
constexpr int MPEG1_SHORT_SLEN2_FROM = 6;
constexpr int MPEG1_MIXED_LONG_BANDS = 8;
constexpr int MPEG1_MIXED_FIRST_SHORT = 3;

// What preflag adds to the scale factors of a long block, by band 0..21
// (band 21 has no scale factor of its own).
constexpr uint8_t PRETAB[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// The four scfsi groups of the long bands: group g covers bands
// [SCFSI_BAND_START[g], SCFSI_BAND_START[g + 1]). In granule 1 a group whose
// scfsi bit is set reuses granule 0's scale factors and codes none.
constexpr int SCFSI_BAND_START[5] = {0, 6, 11, 16, 21};
static_assert(SCFSI_BAND_START[4] == MPEG1_LONG_BANDS);
// mpeg1_part2_bits relies on this: groups 0 and 1 take slen1, 2 and 3 slen2.
static_assert(SCFSI_BAND_START[2] == MPEG1_LONG_SLEN2_FROM);

// scfsi group of each long band.
constexpr std::array<uint8_t, MPEG1_LONG_BANDS> SCFSI_GROUP_OF_BAND = [] {
  std::array<uint8_t, MPEG1_LONG_BANDS> g{};
  for (int group = 0; group < 4; ++group)
    for (int sfb = SCFSI_BAND_START[group]; sfb < SCFSI_BAND_START[group + 1]; ++sfb)
      g[sfb] = static_cast<uint8_t>(group);
  return g;
}();

// Bits of the scale factors of MPEG-1 granule `gr`, as the main data codes
// them: short blocks (window switching with block_type 2) code every band,
// long blocks every band of granule 0 and, in granule 1, the groups whose
// scfsi bit is clear: bit g of `reused_groups` is that bit of group g (see
// scfsi_reused_groups). Any field values are taken: scalefac_compress counts
// by its low four bits.
int32_t mpeg1_part2_bits(const GranuleInfo& gi, uint32_t reused_groups, int gr);

// Bit g set when channel ch's scfsi group g reuses granule 0's scale factors
// (bit 0 of scfsi[ch][g]). Read member by member: a record may lie at any
// address, so its int32 fields cannot be bound to aligned references.
inline uint32_t scfsi_reused_groups(const FrameRecord& rec, int ch) {
  uint32_t m = 0;
  for (int g = 0; g < 4; ++g) m |= static_cast<uint32_t>(rec.scfsi[ch][g] & 1) << g;
  return m;
}

// Bits of the scale factors of an MPEG-2/2.5 granule, as the main data codes
// them: the lengths and part sizes that scalefac_compress selects (for the
// right channel of an intensity-stereo frame, `intensity_right`, from the
// intensity table at scalefac_compress / 2). Any field values are taken.
int32_t lsf_part2_bits(const GranuleInfo& gi, bool intensity_right);

// The scalefac_compress an encoder that spends the fewest scale-factor bits
// picks for the scale factors `sf` (78 entries as the record holds them):
// MPEG-1, the first of the smallest bit counts whose lengths hold every band
// (in granule 1 the groups of `reused_groups` code nothing and are left
// out); MPEG-2/2.5, the shortest lengths per part in the layout its preflag
// selects. -1 when no value holds them.
int32_t fitting_scalefac_compress(const GranuleInfo& gi, const uint16_t* sf, bool mpeg1, uint32_t reused_groups,
                                  int gr);
