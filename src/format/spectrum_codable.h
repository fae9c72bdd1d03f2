// SPDX-License-Identifier: BSD-3-Clause
// spectrum_codable.h - whether the spectral values of a granule can be coded
// by the tables its side information selects.
#pragma once

#include <cstdint>

#include "format/frame_record.h"

// True when the granule's 576 values can be Huffman-coded as its side
// information and `header` lay them out: big_values lies in 0..288, every
// big_values region that holds values has a table number in 0..31 and each
// value fits that table (|v| <= 15 + 2^linbits - 1 with linbits, |v| < xlen
// without; a table without code words, 0, 4 or 14, holds only zeros), and
// every value of the count1 part is -1, 0 or +1. The frame rebuild asks
// this of records whose fields it has already bounded; the record model
// asks it of any record. One rule, for the values in a record and for a
// plain array of them.
bool spectrum_codable(const SpectrumBlock& values, const GranuleInfo& gi, uint32_t header);
bool spectrum_codable(const int16_t* values, const GranuleInfo& gi, uint32_t header);
