// SPDX-License-Identifier: BSD-3-Clause
// scale_factors.h - the main data of a frame, granule by granule and
// channel by channel: scale factors, then the Huffman-coded spectrum.
// Both routines work on s.rec and read or write according to `s.direction`.
#pragma once

#include <cstdint>

#include "core/codec_state.h"

// With s.direction == DIR_CHECK both main-data routines move no bits and
// set s.check_failed when a scale factor is wider than its length or a
// spectral value cannot be coded by the table that covers it.

// MPEG-1 main data (two granules, slen1/slen2, scfsi reuse). Starts at the
// current bit position; returns the OR of the spectral decoders'
// `undecodable` results when reading, 0 when writing.
int mpeg1_main_data(CodecState& s);

// MPEG-2 / MPEG-2.5 main data (one granule, four scale-factor parts).
int lsf_main_data(CodecState& s);
