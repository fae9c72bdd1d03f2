// SPDX-License-Identifier: BSD-3-Clause
// stream_reader.h - the decoder's side of the container: bytes, varints and
// blocks from the frame stream (primary input) and the literal stream
// (secondary input). Every reader parks the worker when its block is used
// up and reports a premature end of its stream instead of inventing bytes.
#pragma once

#include <cstdint>

#include "core/codec_state.h"

// Next frame-stream byte, or -1 once the stream has ended.
int get_frame_byte(CodecState& s);
// A varint from the frame stream; false when the stream ends inside it or
// it is longer than 64 bits.
bool get_frame_varint(CodecState& s, uint64_t& v);
// Copies n frame-stream bytes; false when the stream ends first.
bool get_frame_bytes(CodecState& s, uint8_t* p, uint64_t n);
// Skips the alignment gap that follows an item, if any. A gap cut short by
// the end of the stream is not an error: nothing follows it.
void skip_frame_gap(CodecState& s);

// Makes the literal-stream block hold at least one byte; false at the end.
bool literal_bytes_available(CodecState& s);
int get_literal_byte(CodecState& s);
bool get_literal_varint(CodecState& s, uint64_t& v);
bool get_literal_bytes(CodecState& s, uint8_t* p, uint64_t n);
