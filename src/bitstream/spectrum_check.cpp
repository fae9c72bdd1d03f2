// spectrum_check.cpp - value ranges of the spectral code tables.
#include "bitstream/spectrum_check.h"

#include "bitstream/spectrum_regions.h"

namespace {

// True when every value in [from, to) lies within [-limit, limit]. The loop
// has no early exit so that it vectorizes.
inline bool values_within(const SpectrumBlock& values, int32_t from, int32_t to, int32_t limit) {
  int bad = 0;
  for (int32_t i = from; i < to; ++i) {
    const int32_t v = values.v[i];
    bad |= (v > limit) | (v < -limit);
  }
  return bad == 0;
}

}  // namespace

bool spectrum_codable(const SpectrumBlock& values, const GranuleInfo& gi, uint32_t header) {
  const SpectrumRegions reg = region_bounds(gi, header);
  for (int r = 0; r < 3; ++r) {
    const uint8_t* dims = pair_table_dims[gi.table_select[r]];
    // Table 0 codes no bits: its region holds zeros only.
    const int32_t limit = dims[2] ? 15 + (1 << dims[2]) - 1 : dims[0] ? dims[0] - 1 : 0;
    if (!values_within(values, reg.start[r], reg.end[r], limit)) return false;
  }
  return values_within(values, reg.count1_start, 576, 1);
}
