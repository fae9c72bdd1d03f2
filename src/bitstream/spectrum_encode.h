// spectrum_encode.h - writing the Huffman-coded spectral values of one
// granule and channel into the output bit buffer; the mirror image of
// decode_spectrum.
#pragma once

#include <cstdint>

#include "format/frame_record.h"

// Writes the 576 values from cs->out_bitpos down to the granule's end
// position `end`, with the regions and tables of `gi` and the band layout of
// cs->rec.header: the same pairs and quadruples that decode_spectrum read,
// ones after value 575 up to `end`, and then the 24 bits after `end`
// cleared. On return cs->out_bitpos == end. The values are trusted: what
// decode_spectrum accepted comes back bit for bit. Needs
// init_spectrum_tables().
void encode_spectrum(const SpectrumBlock& values, const GranuleInfo& gi, int32_t end);
