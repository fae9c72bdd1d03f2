// SPDX-License-Identifier: BSD-3-Clause
// spectrum_codable.cpp - value ranges of the spectral code tables.
#include "format/spectrum_codable.h"

#include "format/spectrum_regions.h"

namespace {

// True when every value in [from, to) lies within [-limit, limit]
// (0 <= limit <= 8206). v + limit as a 16-bit word exceeds 2 * limit
// exactly when v is outside the range (below -limit it wraps to 32768 and
// more); the excess, subtracted with saturation, is ORed up in 16-bit lanes,
// so the loop vectorizes to an add, a saturating subtract and an OR per
// vector of values. It has no early exit for the same reason.
template <class ValueAt>
inline bool values_within(ValueAt value_at, int32_t from, int32_t to, int32_t limit) {
  const uint16_t offset = static_cast<uint16_t>(limit);
  const uint16_t span = static_cast<uint16_t>(2 * limit);
  uint16_t excess = 0;
  for (int32_t i = from; i < to; ++i) {
    const uint16_t u = static_cast<uint16_t>(static_cast<uint16_t>(value_at(i)) + offset);
    excess |= static_cast<uint16_t>(u > span ? u - span : 0);
  }
  return excess == 0;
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
