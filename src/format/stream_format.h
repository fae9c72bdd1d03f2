// SPDX-License-Identifier: BSD-3-Clause
// stream_format.h - constants and pure helpers of the two container files.
//
// Frame stream items: start marker (varint ESCAPE_MARKER, varint 2g+1), end
// marker (varint ESCAPE_MARKER, varint 2g+2), frame record (varint B+1, then
// the 5610-byte body and ceil(B/8) leftover bytes), and alignment gaps. After
// every marker and record, when fewer than ALIGN_RESERVE bytes remain before
// the next multiple of ALIGN_BLOCK, the bytes up to it form a gap. Since no
// item exceeds 9709 bytes, no item straddles a multiple of ALIGN_BLOCK.
//
// varint: 7 bits per byte, least significant group first; the high bit is
// set on the last byte only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/frame_record.h"

constexpr uint64_t ESCAPE_MARKER = 32769;
constexpr uint64_t MAX_RECORD_VALUE = 32768;  // first varint of a record: B+1 <= 32768
constexpr uint64_t ALIGN_BLOCK = 1048576;
constexpr uint64_t ALIGN_RESERVE = 9726;
// The longest varint: ten 7-bit groups hold 64 bits.
constexpr int MAX_VARINT_BYTES = 10;

// Bytes of gap that follow an item ending at stream position `pos`; 0 when
// none.
constexpr uint64_t alignment_gap(uint64_t pos) {
  uint64_t d = ALIGN_BLOCK - pos % ALIGN_BLOCK;
  return d < ALIGN_RESERVE ? d : 0;
}

// Leftover bytes that carry B leftover bits: ceil(B/8), 0 for B = -1.
constexpr int leftover_bytes(int32_t b) { return (b + 7) / 8; }
// The bytes of a record after its varint: the body and the leftover bytes.
// (A FrameRecord holding it uses RECORD_HEAD_BYTES more.)
constexpr uint64_t record_payload_bytes(int32_t b) {
  return static_cast<uint64_t>(FRAME_BODY_BYTES + leftover_bytes(b));
}

// Writes the shortest varint of v to `out`; returns its length (1..10).
inline int encode_varint(uint64_t v, uint8_t* out) {
  int n = 0;
  while (v >= 128) {
    out[n++] = static_cast<uint8_t>(v & 127);
    v >>= 7;
  }
  out[n++] = static_cast<uint8_t>(v | 128);
  return n;
}

// The length of v's shortest varint (1..10).
constexpr int varint_length(uint64_t v) {
  int n = 1;
  for (; v >= 128; v >>= 7) ++n;
  return n;
}

// Decodes one varint a byte at a time, for readers whose bytes arrive in
// pieces: take() each byte until it answers DONE (value() and length() then
// describe the varint) or TOO_LONG (more than 64 bits: a tenth group above
// 1, or ten groups without an end).
class VarintDecoder {
 public:
  enum Step { MORE, DONE, TOO_LONG };
  Step take(uint8_t b) {
    const uint64_t group = b & 127u;
    if (length_ == MAX_VARINT_BYTES - 1 && group > 1) return TOO_LONG;
    value_ |= group << (7 * length_);
    ++length_;
    if (b & 128) return DONE;
    return length_ == MAX_VARINT_BYTES ? TOO_LONG : MORE;
  }
  uint64_t value() const { return value_; }
  int length() const { return length_; }
  // The varint taken is the shortest form of its value.
  bool shortest() const { return varint_length(value_) == length_; }
  void reset() { *this = VarintDecoder(); }

 private:
  uint64_t value_ = 0;
  int length_ = 0;
};

// Decodes the varint that starts at p[0] of n bytes into v: its length, 0
// when the bytes end inside it, -1 when it holds more than 64 bits.
inline int decode_varint(const uint8_t* p, size_t n, uint64_t& v) {
  VarintDecoder d;
  for (size_t i = 0; i < n; ++i) switch (d.take(p[i])) {
      case VarintDecoder::MORE: break;
      case VarintDecoder::DONE: v = d.value(); return d.length();
      case VarintDecoder::TOO_LONG: return -1;
    }
  return 0;
}

// What an item's first varint says: a frame record with first - 1 leftover
// bits, its body and leftover bytes next; else a run marker, whose second
// varint comes next.
struct ItemHead {
  bool record;
  int32_t leftover_bits;   // a record's B (-1: none)
  uint64_t payload_bytes;  // a record's bytes after its varint
};
constexpr ItemHead item_head(uint64_t first) {
  if (first > MAX_RECORD_VALUE) return {false, 0, 0};
  const int32_t b = static_cast<int32_t>(first) - 1;
  return {true, b, record_payload_bytes(b)};
}

// The largest item, a record of B = 32767 leftover bits, fits in the
// reserve: no item straddles a multiple of ALIGN_BLOCK.
constexpr uint64_t LARGEST_ITEM_BYTES = varint_length(MAX_RECORD_VALUE) + record_payload_bytes(MAX_RECORD_VALUE - 1);
static_assert(LARGEST_ITEM_BYTES == 9709 && LARGEST_ITEM_BYTES < ALIGN_RESERVE);
static_assert(record_payload_bytes(MAX_RECORD_VALUE - 1) == FRAME_BODY_BYTES + LEFTOVER_CAPACITY);
