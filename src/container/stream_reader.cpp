// stream_reader.cpp - container readers of the decoder.
#include "container/stream_reader.h"

#include "core/codec_state.h"
#include "format/stream_format.h"
#include "core/block_io.h"

// May park the worker. Once it returns true, copy_literals can take everything between sec_cursor
// and sec_end without asking again.
bool literal_bytes_available() {
  return block_ready(cs->sec_cursor, cs->sec_end, cs->sec_eof, REQ_SECONDARY);
}

namespace {

// Groups of seven bits arrive lowest first, and a set high bit marks the last byte: 0x2C 0x82
// gives 44 + (2 << 7) = 300.
template <int (*Get)()>
bool get_varint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const int b = Get();
    // Damage stays unset here, so decode_worker's finish records a truncated stream.
    if (b < 0) return false;
    const uint64_t group = static_cast<uint64_t>(b & 127);
    // Nine groups fill 63 bits, so the tenth may add only bit 63.
    if (shift == 63 && group > 1) {  // more than 64 bits
      cs->damage = DAMAGE_VARINT_TOO_LONG;
      return false;
    }
    v |= group << shift;
    if (b & 128) return true;
  }
  cs->damage = DAMAGE_VARINT_TOO_LONG;  // ten groups without an end
  return false;
}

}  // namespace

int get_frame_byte() {
  if (!block_ready(cs->in_cursor, cs->in_end, cs->in_eof, REQ_PRIMARY_INPUT)) return -1;
  ++cs->frame_stream_pos;
  return *cs->in_cursor++;
}

bool get_frame_varint(uint64_t& v) { return get_varint<get_frame_byte>(v); }

bool get_frame_bytes(uint8_t* p, uint64_t n) {
  cs->frame_stream_pos += n;
  return take_block_bytes(cs->in_cursor, cs->in_end, cs->in_eof, REQ_PRIMARY_INPUT, p, n);
}

void skip_frame_gap() {
  // The gap is computed from the position before get_frame_bytes advances it.
  get_frame_bytes(nullptr, alignment_gap(cs->frame_stream_pos));
}

int get_literal_byte() {
  if (!literal_bytes_available()) return -1;
  return *cs->sec_cursor++;
}

bool get_literal_varint(uint64_t& v) { return get_varint<get_literal_byte>(v); }

bool get_literal_bytes(uint8_t* p, uint64_t n) {
  return take_block_bytes(cs->sec_cursor, cs->sec_end, cs->sec_eof, REQ_SECONDARY, p, n);
}
