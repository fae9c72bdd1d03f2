// SPDX-License-Identifier: BSD-3-Clause
// frame_reconstruction.h - the decode-side counterpart of frame analysis:
// rebuilds frames from records into the output bit buffer and releases
// finished frames, in order, to the audio stream.
#pragma once

#include <cstdint>

#include "core/codec_state.h"

// Frame-slot bytes that may wait in the buffer before the oldest pending
// frame is released. Later frames reach back at most 511 bytes of
// main_data_begin plus 4096 bytes of leftover, so slot bytes more than
// FLUSH_LAG - 1441 above the writer are final.
constexpr int FLUSH_LAG = 8192;

// Rebuilds the frame held in s.rec: head bytes into the ring of pending
// frames, leftover bits and main data into the bit buffer at the place the
// reservoir dictates; releases older frames whose slots are final.
void rebuild_frame(CodecState& s);

// ORs the record's leftover bits into the bit buffer so that the last of
// them ends at bit position `end`; leaves out_bitpos at `end`.
void write_leftover_bits(CodecState& s, int32_t end);

// Sends the oldest pending frame to the audio stream, cut at run_end.
void emit_pending_frame(CodecState& s);

// Audio-stream writers: bytes go to the primary output block, which parks
// the worker when full.
void put_audio_bytes(CodecState& s, const uint8_t* p, uint64_t n);
