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

#include <cstdint>

constexpr uint64_t ESCAPE_MARKER = 32769;
constexpr uint64_t MAX_RECORD_VALUE = 32768;  // first varint of a record: B+1 <= 32768
constexpr uint64_t ALIGN_BLOCK = 1048576;
constexpr uint64_t ALIGN_RESERVE = 9726;

// Bytes of gap that follow an item ending at stream position `pos`; 0 when
// none.
constexpr uint64_t alignment_gap(uint64_t pos) {
  uint64_t d = ALIGN_BLOCK - pos % ALIGN_BLOCK;
  return d < ALIGN_RESERVE ? d : 0;
}

// Leftover bytes that carry B leftover bits: ceil(B/8), 0 for B = -1.
constexpr int leftover_bytes(int32_t b) { return (b + 7) / 8; }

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
