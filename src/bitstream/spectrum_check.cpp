// spectrum_check.cpp - value ranges of the spectral code tables.
#include "bitstream/spectrum_check.h"

#include "bitstream/spectrum_regions.h"
#include "codec_state.h"

bool spectrum_codable(const SpectrumBlock& values, const GranuleInfo& gi) {
  const SpectrumRegions reg = region_bounds(gi, cs.rec.header);
  for (int r = 0; r < 3; ++r) {
    const int32_t t = gi.table_select[r];
    const uint8_t* dims = pair_table_dims[t];
    if (dims[0] == 0) continue;
    const int32_t limit = dims[2] ? 15 + (1 << dims[2]) - 1 : dims[0] - 1;
    for (int32_t i = reg.start[r]; i < reg.end[r]; ++i) {
      const int32_t v = values.v[i];
      if (v > limit || v < -limit) return false;
    }
  }
  for (int32_t i = reg.count1_start; i < 576; ++i) {
    const int32_t v = values.v[i];
    if (v > 1 || v < -1) return false;
  }
  return true;
}
