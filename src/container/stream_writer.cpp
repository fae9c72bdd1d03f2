// stream_writer.cpp - container writers of the encoder.
#include "container/stream_writer.h"

#include "core/codec_state.h"
#include "format/stream_format.h"
#include "core/block_io.h"
#include "core/worker.h"

void put_frame_varint(uint64_t v) {
  uint8_t buf[10];
  put_frame_bytes(buf, static_cast<uint64_t>(encode_varint(v, buf)));
}

void put_frame_bytes(const uint8_t* p, uint64_t n) {
  put_block_bytes(cs->out_cursor, cs->out_end, REQ_PRIMARY_OUTPUT, p, n);
  cs->frame_stream_pos += n;
}

// Gaps count toward the position because skip_frame_gap derives the same gap from its own count.
void align_frame_stream() {
  const uint64_t d = alignment_gap(cs->frame_stream_pos);
  put_block_bytes(cs->out_cursor, cs->out_end, REQ_PRIMARY_OUTPUT, nullptr, d);
  cs->frame_stream_pos += d;
}

// Stores before checking, so it needs room on entry; parking as soon as the block fills restores
// that.
void put_literal_byte(uint8_t b) {
  *cs->sec_cursor++ = b;
  if (cs->sec_cursor == cs->sec_end) yield_to_driver(REQ_SECONDARY);
}

void put_literal_bytes(const uint8_t* p, uint64_t n) {
  put_block_bytes(cs->sec_cursor, cs->sec_end, REQ_SECONDARY, p, n);
}

void put_literal_varint(uint64_t v) {
  uint8_t buf[10];
  put_literal_bytes(buf, static_cast<uint64_t>(encode_varint(v, buf)));
}

void write_start_marker(uint64_t g) {
  put_frame_varint(ESCAPE_MARKER);
  put_frame_varint(2 * g + 1);
  align_frame_stream();
}

// An even value ends the stream, an odd one opens a run, and (m - 1) / 2 recovers g from both: g =
// 5 gives 12 here, 11 in write_start_marker.
void write_end_marker(uint64_t g) {
  put_frame_varint(ESCAPE_MARKER);
  put_frame_varint(2 * g + 2);
  align_frame_stream();
}

void write_frame_record() {
  const int32_t b = cs->rec.leftover_bits;
  // Shifted by one so that a count of -1 becomes 0; decode_worker subtracts it again.
  put_frame_varint(static_cast<uint64_t>(b + 1));
  put_frame_bytes(record_body(cs->rec), static_cast<uint64_t>(FRAME_BODY_BYTES + leftover_bytes(b)));
  align_frame_stream();
}

// decode_worker reads these items in the same order; the bit count is not shifted as in a frame
// record.
void write_run_tail(uint64_t run_length) {
  const int32_t b = cs->rec.leftover_bits;
  put_literal_varint(run_length);
  put_literal_varint(static_cast<uint64_t>(b));
  put_literal_bytes(cs->rec.leftover, static_cast<uint64_t>(leftover_bytes(b)));
}
