// SPDX-License-Identifier: BSD-3-Clause
// frame_reconstruction.cpp - rebuilding frames and releasing them in order.
//
// The main data of a run's frames is one continuous bit sequence in
// out_bit_buffer, each frame contributing exactly its slot. A frame's head
// (header, CRC field, side information) is assembled at the top of its slot,
// copied into the ring of pending frames and cleared again; the slot is then
// filled by the main data of this and later frames and by leftover bits.
#include "transform/frame_reconstruction.h"

#include <algorithm>
#include <cstring>

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"
#include "bitstream/scale_factors.h"
#include "bitstream/side_info.h"
#include "core/block_io.h"
#include "core/worker.h"

namespace {

// Bytes cleared below a frame's start before it is written: its head and its
// slot (at most 1441 bytes) lie well inside.
constexpr int CLEAR_SPAN = 2049;

// Copies n bytes to the audio block from `top` downward (top, top-1, ...).
void put_audio_reversed(CodecState& s, const uint8_t* top, uint64_t n) {
  while (n) {
    const uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(s.out_end - s.out_cursor));
    uint8_t* dst = s.out_cursor;
    uint64_t i = 0;
    // Eight bytes at a time: the byte order of a 64-bit word reversed.
    for (; i + 8 <= k; i += 8) {
      uint64_t w;
      std::memcpy(&w, top - i - 7, 8);
      w = __builtin_bswap64(w);
      std::memcpy(dst + i, &w, 8);
    }
    for (; i < k; ++i) dst[i] = top[-static_cast<int64_t>(i)];
    s.out_cursor += k;
    top -= k;
    n -= k;
    if (s.out_cursor == s.out_end) yield_to_driver(s, REQ_PRIMARY_OUTPUT);
  }
}

}  // namespace

void put_audio_bytes(CodecState& s, const uint8_t* p, uint64_t n) {
  put_block_bytes(s, s.out_cursor, s.out_end, REQ_PRIMARY_OUTPUT, p, n);
}

void write_leftover_bits(CodecState& s, int32_t end) {
  const int32_t n = s.rec.leftover_bits;
  if (n <= 0) return;
  s.out_bitpos = end + n;
  int i = 0;
  int32_t left = n;
  for (; left > 8; left -= 8) write_bits(s, 8, s.rec.leftover[i++]);
  write_bits(s, left, static_cast<uint32_t>(s.rec.leftover[i] >> (8 - left)));
}

void emit_pending_frame(CodecState& s) {
  const PendingFrame& f = s.pending_frames[s.queue_head];
  const uint64_t head = static_cast<uint64_t>(f.head_len);
  const uint64_t slot = static_cast<uint64_t>(f.slot_len);
  // The last frame of an audio stream that ended inside it is cut at run_end.
  const uint64_t room = s.run_end > s.audio_pos ? s.run_end - s.audio_pos : 0;
  const uint64_t budget = std::min(head + slot, room);
  put_audio_bytes(s, f.head_bytes, std::min(head, budget));
  if (budget > head) put_audio_reversed(s, s.out_bit_buffer + s.out_flush_index, budget - head);
  s.audio_pos += budget;
  s.out_flush_index -= f.slot_len;
  s.queue_head = (s.queue_head + 1) % PENDING_RING;
}

void rebuild_frame(CodecState& s) {
  FrameRecord& r = s.rec;
  const uint32_t h = r.header;
  s.direction = DIR_WRITE;
  const int32_t o = s.out_bitpos;
  const int32_t top = o >> 3;  // the frame starts below this byte
  uint8_t* buf = s.out_bit_buffer;
  const int32_t clear_from = std::max(0, top - CLEAR_SPAN);
  std::memset(buf + clear_from, 0, static_cast<size_t>(top - clear_from));

  // Head: header, CRC placeholder, side information, then the real CRC.
  s.out_bitpos -= 32;
  store_le32(buf + (s.out_bitpos >> 3), h);
  const bool crc = header_has_crc(h);
  if (crc) {
    s.out_bitpos -= 16;
    buf[top - 5] = static_cast<uint8_t>(h >> 8);
    buf[top - 6] = static_cast<uint8_t>(h);
  }
  const int head = header_bytes(h);
  const int si = side_info_bytes(h);
  code_side_info(s);
  if (crc) {
    const uint16_t c = crc16_frame_reversed(h, buf + top - head - 1, si);
    buf[top - 5] = static_cast<uint8_t>(c >> 8);
    buf[top - 6] = static_cast<uint8_t>(c);
  }
  PendingFrame& f = s.pending_frames[s.queue_tail];
  f.head_len = head + si;
  for (int i = 0; i < f.head_len; ++i) {
    f.head_bytes[i] = buf[top - 1 - i];
    buf[top - 1 - i] = 0;
  }
  f.slot_len = frame_bytes(h) - f.head_len;
  s.queue_tail = (s.queue_tail + 1) % PENDING_RING;

  // Main data at its place in the reservoir.
  if (r.raw_main_data) {
    // The whole slot arrives as leftover bits of the next record or tail.
    if (!s.run_first_frame) write_leftover_bits(s, o);
  } else {
    const int32_t d = o + 8 * r.effective_main_data_begin;
    if (!s.run_first_frame) write_leftover_bits(s, d);
    s.out_bitpos = d;
    if (header_is_mpeg1(h)) {
      mpeg1_main_data(s);
    } else {
      lsf_main_data(s);
    }
  }
  s.out_bitpos = o - 8 * f.slot_len;
  s.run_first_frame = 0;

  // Release frames whose slots no later frame can reach, and keep the ring
  // from overflowing.
  while (s.queue_head != s.queue_tail &&
         (s.out_flush_index + 1 - (s.out_bitpos >> 3) > FLUSH_LAG ||
          (s.queue_tail + 1) % PENDING_RING == s.queue_head)) {
    emit_pending_frame(s);
  }
  compact_out(s);
  s.no_prev_frame_out = 0;
}
