// SPDX-License-Identifier: BSD-3-Clause
// pair_bits.h - the tables and region counts an encoder that counts bits
// would choose for a granule's big_values pairs: per region the cheapest
// table among those an encoder tries for the region's largest magnitude,
// and the division into three regions that takes the fewest bits.
#pragma once

#include <cstdint>

#include "format/frame_record.h"

struct RegionDivision {
  int32_t region0_count, region1_count;
};

// Code lengths of the pairs of one granule's big_values part in every code
// table at once, summed per run of pairs (per scale-factor band for the
// division search, whose regions end on band bounds).
class PairBits {
 public:
  // The big_values pairs of `values` ([0, 2 * big_values), big_values
  // clamped to 0..288).
  PairBits(const int16_t* values, int32_t big_values);
  // The table for values[start..end) (even bounds, within the pairs): among
  // the tables an encoder tries for the largest magnitude m there - none
  // for 0, table 1 for 1, 2-3 for 2, 5-7 for 3, 7-9 for 4-5, 10-12 for 6-7,
  // 13 and 15 for 8-15, and above 15 the table of each escape family
  // (16-23, 24-31) with the fewest linbits that hold m - the one with the
  // fewest bits (the lowest number on a tie); 0 for an empty run, -1 when m
  // exceeds every table. `bits` gets its bits less the sign bits.
  int cheapest_table(int start, int end, int32_t* bits = nullptr) const;
  // cheapest_table for region r (0..2) of `gi` (region_bounds with
  // `header`'s band layout), from the band sums.
  int cheapest_region_table(const GranuleInfo& gi, uint32_t header, int r) const;
  // cheapest_table_in_range (huffman_bits.h) for region r of `gi`: among
  // the tables with the range of `table`, the one whose code lengths sum
  // lowest there (the lowest number on a tie), from the band sums.
  int cheapest_region_table_in_range(const GranuleInfo& gi, uint32_t header, int r, int table) const;
  // The bits of the big_values pairs in the regions and tables of `gi`
  // (region_bounds with `header`'s band layout), signs and linbits
  // included: region_huffman_bits summed over the three regions.
  int32_t big_values_bits(const GranuleInfo& gi, uint32_t header) const;
  // The region counts (region0_count 0..15, region1_count 0..7, or
  // region1_count alone when `fixed_region0` is 0..15) whose regions
  // (region_bounds of a long block with these big_values and `header`'s
  // band layout) cost the fewest bits with cheapest_table; the lowest
  // counts on a tie.
  // The band sums the search takes are kept for the last band layout, so a
  // second search (a fixed region0_count) does not sum them again.
  RegionDivision cheapest_division(uint32_t header, int fixed_region0 = -1) const;

 private:
  // Code lengths of a run of pairs in all 15 codes with their own tables
  // (1-3, 5-13, 15, 16, 24), four 16-bit lanes a word, the run's values of
  // 15 and more in lane 15.
  struct Lanes {
    uint64_t w[4];
  };
  // Lanes and largest magnitude of pairs [a, b).
  Lanes sum_run(int a, int b, int* top) const;
  // Sums the lanes and signs up to each band bound of sfb_long_bounds row
  // `row` (bands_row_ = row), unless they are summed already.
  void sum_bands(int row) const;
  // The band bounds (0..22) region r of `gi` runs between (region_bounds).
  static void region_bands(const GranuleInfo& gi, int r, int* ka, int* kb);
  int32_t pairs_;
  // Per band bound k (0..22) of the layout bands_row_ (-1: none yet): the
  // bound in pairs capped at the pairs (at_), the lanes and the nonzero
  // values of the pairs below it (upto_, signs_), and the sum of the
  // bands' lower bounds below it (floor_, summed by the division search:
  // a band whose largest magnitude is m > 0 costs at least its fewest bits
  // in a code that holds m, in whatever region; a band of zeros 0); per
  // band its largest magnitude (band_top_).
  mutable int bands_row_ = -1;
  mutable bool floors_summed_ = false;
  mutable int32_t at_[23];
  mutable Lanes upto_[23];
  mutable int32_t signs_[23];
  mutable int32_t floor_[23];
  mutable uint16_t band_top_[22];
  uint8_t xy_[288];    // the pair's magnitudes, at most 15, as x * 16 + y
  uint16_t top_[288];  // the pair's largest magnitude
};
