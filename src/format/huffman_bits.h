// SPDX-License-Identifier: BSD-3-Clause
// huffman_bits.h - the length of the Huffman-coded spectral part of a
// granule, from its values and side information alone, and the table an
// encoder that counts bits would choose for a region.
#pragma once

#include <cstdint>

#include "format/frame_record.h"

// Bits that the Huffman code of the 576 `values` takes with the regions and
// tables of `gi` and the band layout of `header`: big_values pairs with
// linbits and signs, then count1 quadruples up to the last nonzero value.
// Bounded for any input (table numbers count by their low five bits, values
// above a table's range as its largest code).
int32_t huffman_bits(const int16_t* values, const GranuleInfo& gi, uint32_t header);

// Bits of the pairs of values[start..end) in pair table `table` (low five
// bits), with signs and linbits; 0 for a table without code words.
int32_t region_huffman_bits(const int16_t* values, int start, int end, int table);

// Bits of the count1 quadruples of the 576 `values` from `start` up to the
// last nonzero value, with their sign bits, in count1 table A ([0]) and B
// ([1]).
struct Count1Bits {
  int32_t in_table[2];
};
Count1Bits count1_bits(const int16_t* values, int start);
// The count1 table (0: A, 1: B) that codes those quadruples in fewer bits
// (A on a tie).
int cheapest_count1_table(const int16_t* values, int start);
int cheapest_count1_table(const Count1Bits& bits);
// huffman_bits for a caller that has counted the count1 quadruples already:
// `count1` = count1_bits(values, region_bounds(gi, header).count1_start).
int32_t huffman_bits(const int16_t* values, const GranuleInfo& gi, uint32_t header, const Count1Bits& count1);

// The first table with the range of `table` (0..31: the same largest
// magnitude, pair_table_max_value) - the representative of its range.
int range_first_table(int table);

// Among the tables with the range of `table` (0..31), the one that codes
// values[start..end) in the fewest bits (the lowest number on a tie).
int cheapest_table_in_range(const int16_t* values, int start, int end, int table);


