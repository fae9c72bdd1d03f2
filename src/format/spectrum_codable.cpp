// SPDX-License-Identifier: BSD-3-Clause
// spectrum_codable.cpp - value ranges of the spectral code tables.
#include "format/spectrum_codable.h"

#include "format/spectrum_regions.h"

namespace {

// True when every value in [from, to) lies within [-limit, limit]. The loop
// has no early exit so that it vectorizes.
template <class ValueAt>
inline bool values_within(ValueAt value_at, int32_t from, int32_t to, int32_t limit) {
  int bad = 0;
  for (int32_t i = from; i < to; ++i) {
    const int32_t v = value_at(i);
    bad |= (v > limit) | (v < -limit);
  }
  return bad == 0;
}

// The rule, over values read by value_at(index).
template <class ValueAt>
inline bool codable(ValueAt value_at, const GranuleInfo& gi, uint32_t header) {
  if (gi.big_values < 0 || gi.big_values > 288) return false;
  const SpectrumRegions reg = region_bounds(gi, header);
  for (int r = 0; r < 3; ++r) {
    if (reg.start[r] >= reg.end[r]) continue;
    const int32_t t = gi.table_select[r];
    if (t < 0 || t >= PAIR_TABLE_COUNT) return false;
    if (!values_within(value_at, reg.start[r], reg.end[r], pair_table_max_value(t))) return false;
  }
  return values_within(value_at, reg.count1_start, 576, 1);
}

}  // namespace

bool spectrum_codable(const SpectrumBlock& values, const GranuleInfo& gi, uint32_t header) {
  // The record is packed: its values are read through the struct, never
  // through a pointer that may be unaligned.
  return codable([&values](int32_t i) { return values.v[i]; }, gi, header);
}

bool spectrum_codable(const int16_t* values, const GranuleInfo& gi, uint32_t header) {
  return codable([values](int32_t i) { return values[i]; }, gi, header);
}
