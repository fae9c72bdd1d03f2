// SPDX-License-Identifier: BSD-3-Clause
// stream_reader.cpp - container readers of the decoder.
#include "container/stream_reader.h"

#include "core/codec_state.h"
#include "format/stream_format.h"
#include "core/block_io.h"

// Feeds the decoder from two input blocks, each with its own cursor, end and end flag in the
// state. Single bytes go through block_ready and longer runs through take_block_bytes; both park
// the worker until the block is refilled. Only the frame stream counts its position, from which
// skip_frame_gap works out the gap.
bool literal_bytes_available(CodecState& s) {
  return block_ready(s, s.literal_cursor, s.literal_end, s.literal_eof, REQ_SECONDARY);
}

namespace {

template <int (*Get)(CodecState&)>
bool get_varint(CodecState& s, uint64_t& v) {
  VarintDecoder d;
  for (;;) {
    const int b = Get(s);
    if (b < 0) return false;
    switch (d.take(static_cast<uint8_t>(b))) {
      case VarintDecoder::MORE: break;
      case VarintDecoder::DONE: v = d.value(); return true;
      // Names the cause here because the caller cannot tell it from a stream that ended;
      // decode_worker's finish keeps a cause already recorded.
      case VarintDecoder::TOO_LONG: s.damage = DAMAGE_VARINT_TOO_LONG; return false;
    }
  }
}

}  // namespace

int get_frame_byte(CodecState& s) {
  if (!block_ready(s, s.in_cursor, s.in_end, s.in_eof, REQ_PRIMARY_INPUT)) return -1;
  ++s.frame_stream_pos;
  return *s.in_cursor++;
}

bool get_frame_varint(CodecState& s, uint64_t& v) { return get_varint<get_frame_byte>(s, v); }

bool get_frame_bytes(CodecState& s, uint8_t* p, uint64_t n) {
  // Counts all n bytes even when the stream ends first; later reads then fail too, so the surplus
  // does no harm.
  s.frame_stream_pos += n;
  return take_block_bytes(s, s.in_cursor, s.in_end, s.in_eof, REQ_PRIMARY_INPUT, p, n);
}

void skip_frame_gap(CodecState& s) {
  get_frame_bytes(s, nullptr, alignment_gap(s.frame_stream_pos));
}

int get_literal_byte(CodecState& s) {
  if (!literal_bytes_available(s)) return -1;
  return *s.literal_cursor++;
}

bool get_literal_varint(CodecState& s, uint64_t& v) { return get_varint<get_literal_byte>(s, v); }

bool get_literal_bytes(CodecState& s, uint8_t* p, uint64_t n) {
  return take_block_bytes(s, s.literal_cursor, s.literal_end, s.literal_eof, REQ_SECONDARY, p, n);
}
