// SPDX-License-Identifier: BSD-3-Clause
// spectrum_decode.h - reading the Huffman-coded spectral values of one
// granule and channel (big_values pairs, then count1 quadruples) from the
// input window.
#pragma once

#include <cstdint>

#include "core/codec_state.h"
#include "format/frame_record.h"

// Decodes from the input window of `s`, from s.in_bitpos down to the
// granule's end position `end`, into all 576 values, with the regions and
// tables of `gi` and the band layout of `header`. Returns 1 (undecodable)
// when bits are left after value 575 that are not all ones, else 0. On
// return s.in_bitpos == end and the window bytes are as they were.
int decode_spectrum(CodecState& s, SpectrumBlock& values, const GranuleInfo& gi, uint32_t header,
                    int32_t end);
