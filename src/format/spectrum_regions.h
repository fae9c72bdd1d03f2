// SPDX-License-Identifier: BSD-3-Clause
// spectrum_regions.h - where the three big_values regions and the count1
// part of a granule lie, shared by the spectral decoder and encoder, the
// codable check and the record model, so that all walk exactly the same
// value indices.
#pragma once

#include <cstdint>

#include "format/frame_header.h"
#include "format/spectrum_tables.h"
#include "format/frame_record.h"

struct SpectrumRegions {
  int32_t start[3];      // first value index of region r
  int32_t end[3];        // one past its last value index (start >= end: empty)
  int32_t count1_start;  // N = 2 * big_values; the count1 part begins here
};

// Row of sfb_long_bounds for a frame header: 3 * v + sampling_frequency,
// v = number of zero bits among the two version bits (20-19). Header
// acceptance refuses the reserved patterns; the clamp only keeps a corrupt
// record inside the table.
inline int sfb_long_row(uint32_t header) {
  const int row = 3 * header_version_index(header) + header_sampling_frequency(header);
  return row > 8 ? 8 : row;
}

// Regions of a granule: region 1 starts at bound region0_count + 1, region 2
// at bound min(region0_count + region1_count + 2, 22), both capped at N.
// With window switching the side information implies region1_count 22, so
// region 1 runs to N and region 2 is empty. Side information never exceeds
// big_values 288 or 4- and 3-bit region counts; the clamps below change
// nothing for such values and keep any other record's indices in range.
inline SpectrumRegions region_bounds(const GranuleInfo& gi, uint32_t header) {
  const auto clamp = [](int64_t v, int64_t hi) { return static_cast<int32_t>(v < 0 ? 0 : v > hi ? hi : v); };
  const uint16_t* bound = sfb_long_bounds[sfb_long_row(header)];
  const int32_t n = 2 * clamp(gi.big_values, 288);
  const int64_t r0 = gi.region0_count, r1 = gi.region1_count;
  const int32_t b1 = bound[clamp(r0 + 1, 22)];
  const int32_t b2 = bound[clamp(r0 + r1 + 2, 22)];
  const int32_t s1 = b1 < n ? b1 : n;
  const int32_t s2 = b2 < n ? b2 : n;
  return SpectrumRegions{{0, s1, s2}, {s1, s2, n}, n};
}
