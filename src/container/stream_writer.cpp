// SPDX-License-Identifier: BSD-3-Clause
// stream_writer.cpp - container writers of the encoder.
#include "container/stream_writer.h"

#include "core/codec_state.h"
#include "format/stream_format.h"
#include "core/block_io.h"
#include "core/worker.h"

// Serialises markers, frame records and run tails into the two output blocks. What goes into the
// frame stream also advances frame_stream_pos, from which align_frame_stream derives the gap that
// closes each marker and record. The literal stream keeps no position and has no gaps.
void put_frame_varint(CodecState& s, uint64_t v) {
  uint8_t buf[10];
  put_frame_bytes(s, buf, static_cast<uint64_t>(encode_varint(v, buf)));
}

void put_frame_bytes(CodecState& s, const uint8_t* p, uint64_t n) {
  put_block_bytes(s, s.out_cursor, s.out_end, REQ_PRIMARY_OUTPUT, p, n);
  s.frame_stream_pos += n;
}

void align_frame_stream(CodecState& s) {
  const uint64_t d = alignment_gap(s.frame_stream_pos);
  put_block_bytes(s, s.out_cursor, s.out_end, REQ_PRIMARY_OUTPUT, nullptr, d);
  s.frame_stream_pos += d;
}

void put_literal_byte(CodecState& s, uint8_t b) {
  *s.literal_cursor++ = b;
  // Handing the block over as soon as it fills keeps room for the next byte, which is stored
  // without a check.
  if (s.literal_cursor == s.literal_end) yield_to_driver(s, REQ_SECONDARY);
}

void put_literal_bytes(CodecState& s, const uint8_t* p, uint64_t n) {
  put_block_bytes(s, s.literal_cursor, s.literal_end, REQ_SECONDARY, p, n);
}

void put_literal_varint(CodecState& s, uint64_t v) {
  uint8_t buf[10];
  put_literal_bytes(s, buf, static_cast<uint64_t>(encode_varint(v, buf)));
}

void write_start_marker(CodecState& s, uint64_t g) {
  put_frame_varint(s, ESCAPE_MARKER);
  // Odd means start and even means end, and neither can be 0, which the decoder rejects. It
  // recovers g as (m - 1) / 2: for g = 3, both 7 and 8 give 3.
  put_frame_varint(s, 2 * g + 1);
  align_frame_stream(s);
}

void write_end_marker(CodecState& s, uint64_t g) {
  put_frame_varint(s, ESCAPE_MARKER);
  put_frame_varint(s, 2 * g + 2);
  align_frame_stream(s);
}

void write_frame_record(CodecState& s) {
  const int32_t b = s.rec.leftover_bits;
  put_frame_varint(s, static_cast<uint64_t>(b + 1));
  put_frame_bytes(s, record_body(s.rec), record_payload_bytes(b));
  align_frame_stream(s);
}

void write_run_tail(CodecState& s, uint64_t run_length) {
  const int32_t b = s.rec.leftover_bits;
  // The decoder reads in this order when it closes the run: the length sets where the audio stops,
  // and the bit count sizes the bytes that follow.
  put_literal_varint(s, run_length);
  put_literal_varint(s, static_cast<uint64_t>(b));
  put_literal_bytes(s, s.rec.leftover, static_cast<uint64_t>(leftover_bytes(b)));
}
