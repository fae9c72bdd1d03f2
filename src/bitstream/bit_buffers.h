// SPDX-License-Identifier: BSD-3-Clause
// bit_buffers.h - the input window (encode) and the output bit buffer
// (decode), through which every bitstream routine touches Layer III bits.
//
// Bit positions count downward as the stream advances: a larger position is
// earlier in the stream. Byte k above the base (in_window_ptr, or byte 0 of
// out_bit_buffer) holds bits 8k..8k+7, its most significant bit first in
// stream order. Any field of up to 25 bits is then one little-endian 32-bit
// load (or OR), one shift and one mask.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/codec_state.h"

inline uint32_t load_le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void store_le32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Next audio byte (0..255), or -1 once the input has ended. Parks the worker
// when the input block is used up. Counts every call in bytes_fetched.
int fetch_byte(CodecState& s);

// Appends byte b as the newest window byte, compacting the window when the
// pointer has reached its low end: the lower half (the 16384 newest bytes)
// is copied onto the upper half and nothing is cleared, so positions held
// relative to in_window_ptr stay valid.
inline void push_byte(CodecState& s, int b) {
  if (s.in_window_ptr <= s.in_window) {
    std::memcpy(s.in_window + WINDOW_BYTES / 2, s.in_window, WINDOW_BYTES / 2);
    s.in_window_ptr = s.in_window + WINDOW_BYTES / 2;
  }
  *--s.in_window_ptr = static_cast<uint8_t>(b);
  s.in_bitpos += 8;
  s.pending_bits += 8;
}

// Pushes n bytes src[0..n-1] in stream order, exactly as n calls of
// push_byte would: the window compacts at the same moments, so every byte
// of it, stale ones included, ends up the same.
inline void push_bytes(CodecState& s, const uint8_t* src, int n) {
  while (n > 0) {
    if (s.in_window_ptr <= s.in_window) {
      std::memcpy(s.in_window + WINDOW_BYTES / 2, s.in_window, WINDOW_BYTES / 2);
      s.in_window_ptr = s.in_window + WINDOW_BYTES / 2;
    }
    const int room = static_cast<int>(s.in_window_ptr - s.in_window);
    const int k = n < room ? n : room;
    uint8_t* dst = s.in_window_ptr - k;  // src[0] lands at the highest address
    int i = 0;
    for (; i + 8 <= k; i += 8) {
      uint64_t w;
      std::memcpy(&w, src + i, 8);
      w = __builtin_bswap64(w);
      std::memcpy(dst + k - i - 8, &w, 8);
    }
    for (; i < k; ++i) dst[k - 1 - i] = src[i];
    s.in_window_ptr = dst;
    s.in_bitpos += 8 * k;
    s.pending_bits += 8 * k;
    src += k;
    n -= k;
  }
}

// The next n stream bits (1 <= n <= 25), the first one most significant.
inline uint32_t read_bits(CodecState& s, int n) {
  s.in_bitpos -= n;
  uint32_t w = load_le32(s.in_window_ptr + (s.in_bitpos >> 3));
  return (w >> (s.in_bitpos & 7)) & ((1u << n) - 1);
}

// The next four stream bytes as one big-endian number (byte-aligned only).
inline uint32_t read_word32(CodecState& s) {
  s.in_bitpos -= 32;
  return load_le32(s.in_window_ptr + (s.in_bitpos >> 3));
}

// Removes the k bytes directly above the unread bytes (byte-aligned only):
// the unread bytes move up by k, highest first, and the pointer follows.
inline void excise_bytes(CodecState& s, int k) {
  int unread = s.in_bitpos >> 3;
  std::memmove(s.in_window_ptr + k, s.in_window_ptr, static_cast<size_t>(unread));
  s.in_window_ptr += k;
}

// Forces the 24 stream bits after position `end` to read as ones; the word
// it changes is remembered for unguard_end.
inline void guard_end(CodecState& s, int32_t end) {
  uint8_t* p = s.in_window_ptr + ((end - 24) >> 3);
  s.guard_saved = load_le32(p);
  store_le32(p, s.guard_saved | (0xFFFFFFu << (end & 7)));
}

inline void unguard_end(CodecState& s, int32_t end) {
  store_le32(s.in_window_ptr + ((end - 24) >> 3), s.guard_saved);
  s.in_bitpos = end;
}

// ORs the n-bit value v (1 <= n <= 25, v < 2^n) into the output buffer as
// the next n stream bits. The bits must be zero beforehand; v is not masked.
inline void write_bits(CodecState& s, int n, uint32_t v) {
  s.out_bitpos -= n;
  uint8_t* p = s.out_bit_buffer + (s.out_bitpos >> 3);
  store_le32(p, load_le32(p) | (v << (s.out_bitpos & 7)));
}

// Moves the writer to `end` and clears the 24 bits after it, which a code
// word written past the end may have set.
inline void clear_past_end(CodecState& s, int32_t end) {
  s.out_bitpos = end;
  uint8_t* p = s.out_bit_buffer + ((end - 24) >> 3);
  store_le32(p, load_le32(p) & ~(0xFFFFFFu << (end & 7)));
}

// Moves the lower half of the output buffer onto the upper half once the
// flush index has fallen below the middle.
inline void compact_out(CodecState& s) {
  if (s.out_flush_index < WINDOW_BYTES / 2) {
    std::memcpy(s.out_bit_buffer + WINDOW_BYTES / 2, s.out_bit_buffer, WINDOW_BYTES / 2);
    s.out_bitpos += WINDOW_BYTES / 2 * 8;
    s.out_flush_index += WINDOW_BYTES / 2;
  }
}

// One field of a bidirectional routine: reading, it reads `width` bits and
// returns them; writing, it writes `value` and returns it unchanged; checking,
// it moves no bits and returns `value`. Callers assign the result back, which
// is a no-op unless reading.
inline int32_t code_bits(CodecState& s, int width, int32_t value) {
  switch (s.direction) {
    case DIR_READ:
      return static_cast<int32_t>(read_bits(s, width));
    case DIR_WRITE:
      write_bits(s, width, static_cast<uint32_t>(value));
      return value;
    case DIR_CHECK:
      break;
  }
  return value;
}

// The bit position of the current direction.
inline int32_t coder_bitpos(CodecState& s) { return s.direction == DIR_READ ? s.in_bitpos : s.out_bitpos; }
