// SPDX-License-Identifier: BSD-3-Clause
// spectrum_encode.h - writing the Huffman-coded spectral values of one
// granule and channel into the output bit buffer; the mirror image of
// decode_spectrum.
#pragma once

#include <cstdint>

#include "core/codec_state.h"
#include "format/frame_record.h"

// Writes the 576 values into the output bit buffer of `s`, from
// s.out_bitpos down to the granule's end position `end`, with the regions
// and tables of `gi` and the band layout of `header`: the same pairs and
// quadruples that decode_spectrum read, ones after value 575 up to `end`,
// and then the 24 bits after `end` cleared. On return s.out_bitpos == end. The values are trusted: what
// decode_spectrum accepted comes back bit for bit.
void encode_spectrum(CodecState& s, const SpectrumBlock& values, const GranuleInfo& gi,
                     uint32_t header, int32_t end);
