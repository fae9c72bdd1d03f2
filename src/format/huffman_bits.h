// huffman_bits.h - the length of the Huffman-coded spectral part of a
// granule, from its values and side information alone.
#pragma once

#include <cstdint>

#include "format/frame_record.h"

// Bits that the Huffman code of the 576 `values` takes with the regions and
// tables of `gi` and the band layout of `header`: big_values pairs with
// linbits and signs, then count1 quadruples up to the last nonzero value.
// Bounded for any input (table numbers count by their low five bits, values
// above a table's range as its largest code).
int32_t huffman_bits(const int16_t* values, const GranuleInfo& gi, uint32_t header);
