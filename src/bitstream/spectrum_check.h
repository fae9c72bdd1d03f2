// spectrum_check.h - whether the spectral values of a granule can be coded
// by the tables its side information selects.
#pragma once

#include <cstdint>

#include "core/frame_record.h"

// True when every value of a big_values region with a code table fits that
// table (|v| <= 15 + 2^linbits - 1 with linbits, |v| < xlen without), and
// every value of the count1 part is -1, 0 or +1. Regions without a code
// table (0, 4, 14) write nothing, so their values are not looked at.
// `header` gives the band boundaries.
bool spectrum_codable(const SpectrumBlock& values, const GranuleInfo& gi, uint32_t header);
