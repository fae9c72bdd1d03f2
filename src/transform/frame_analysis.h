// SPDX-License-Identifier: BSD-3-Clause
// frame_analysis.h - the encode-side step that cuts the audio stream into
// accepted frames and literal bytes.
#pragma once

#include <cstdint>

#include "core/codec_state.h"

enum : int32_t { ANALYZE_FRAME_TAKEN = 0, ANALYZE_END = 1 };

// Why a taken frame travels raw (s.raw_reason after ANALYZE_FRAME_TAKEN).
enum RawReason : int32_t {
  RAW_NONE = 0,
  RAW_NO_RESERVOIR = 1,    // main_data_begin > 0 but no frame directly precedes
  RAW_TOO_LONG = 2,        // part2_3 data longer than reservoir plus slot
  RAW_OVERLAP = 3,         // main data would begin inside the previous frame's
  RAW_UNDECODABLE = 4,     // Huffman data not reproducible
};

// Consumes one item of the audio stream and returns
//  - ANALYZE_FRAME_TAKEN: s.rec holds an accepted frame (raw or parsed);
//  - ANALYZE_END: the input is exhausted and nothing is pending;
//  - b - 256 (-256..-1): the oldest pending byte b is a literal byte.
// On the first non-frame result after a frame, s.rec.leftover_bits and
// s.rec.leftover hold that run's tail: the bits from the end of the last
// frame's main data to the end of its slot.
int32_t analyze_frame(CodecState& s);
