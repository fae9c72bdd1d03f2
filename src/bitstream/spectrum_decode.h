// spectrum_decode.h - reading the Huffman-coded spectral values of one
// granule and channel (big_values pairs, then count1 quadruples) from the
// input window.
#pragma once

#include <cstdint>

#include "format/frame_record.h"

// Decodes from cs->in_bitpos down to the granule's end position `end` into
// all 576 values, with the regions and tables of `gi` and the band layout of
// cs->rec.header. Returns 1 (undecodable) when bits are left after value 575
// that are not all ones, else 0. On return cs->in_bitpos == end and the
// window bytes are as they were. Needs init_spectrum_tables().
int decode_spectrum(SpectrumBlock& values, const GranuleInfo& gi, int32_t end);
