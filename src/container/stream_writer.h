// SPDX-License-Identifier: BSD-3-Clause
// stream_writer.h - the encoder's side of the container: bytes, varints,
// markers, records and run tails into the two output blocks. Every writer
// parks the worker when its block is full.
#pragma once

#include <cstdint>

#include "core/codec_state.h"

void put_frame_varint(CodecState& s, uint64_t v);
void put_frame_bytes(CodecState& s, const uint8_t* p, uint64_t n);
// Moves the frame-stream position over an alignment gap, storing nothing:
// the gap keeps what the output block held there.
void align_frame_stream(CodecState& s);

void put_literal_byte(CodecState& s, uint8_t b);
void put_literal_varint(CodecState& s, uint64_t v);
void put_literal_bytes(CodecState& s, const uint8_t* p, uint64_t n);

// Run marker with its literal count g, then the alignment rule.
void write_start_marker(CodecState& s, uint64_t g);
void write_end_marker(CodecState& s, uint64_t g);
// The record held in s.rec, then the alignment rule.
void write_frame_record(CodecState& s);
// A run's tail into the literal stream: run length, leftover bit count and
// leftover bytes (from s.rec).
void write_run_tail(CodecState& s, uint64_t run_length);
