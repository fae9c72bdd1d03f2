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
void put_audio_reversed(const uint8_t* top, uint64_t n) {
  while (n) {
    const uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(cs->out_end - cs->out_cursor));
    uint8_t* dst = cs->out_cursor;
    uint64_t i = 0;
    // Eight bytes at a time: the byte order of a 64-bit word reversed.
    for (; i + 8 <= k; i += 8) {
      uint64_t w;
      std::memcpy(&w, top - i - 7, 8);
      w = __builtin_bswap64(w);
      std::memcpy(dst + i, &w, 8);
    }
    for (; i < k; ++i) dst[i] = top[-static_cast<int64_t>(i)];
    cs->out_cursor += k;
    top -= k;
    n -= k;
    if (cs->out_cursor == cs->out_end) yield_to_driver(REQ_PRIMARY_OUTPUT);
  }
}

}  // namespace

void put_audio_bytes(const uint8_t* p, uint64_t n) {
  put_block_bytes(cs->out_cursor, cs->out_end, REQ_PRIMARY_OUTPUT, p, n);
}

void write_leftover_bits(int32_t end) {
  const int32_t n = cs->rec.leftover_bits;
  if (n <= 0) return;
  cs->out_bitpos = end + n;
  int i = 0;
  int32_t left = n;
  for (; left > 8; left -= 8) write_bits(8, cs->rec.leftover[i++]);
  write_bits(left, static_cast<uint32_t>(cs->rec.leftover[i] >> (8 - left)));
}

void emit_pending_frame() {
  const PendingFrame& f = cs->pending_frames[cs->queue_head];
  const uint64_t head = static_cast<uint64_t>(f.head_len);
  const uint64_t slot = static_cast<uint64_t>(f.slot_len);
  // The last frame of an audio stream that ended inside it is cut at run_end.
  const uint64_t room = cs->run_end > cs->audio_pos ? cs->run_end - cs->audio_pos : 0;
  const uint64_t budget = std::min(head + slot, room);
  put_audio_bytes(f.head_bytes, std::min(head, budget));
  if (budget > head) put_audio_reversed(cs->out_bit_buffer + cs->out_flush_index, budget - head);
  cs->audio_pos += budget;
  cs->out_flush_index -= f.slot_len;
  cs->queue_head = (cs->queue_head + 1) % PENDING_RING;
}

void rebuild_frame() {
  FrameRecord& r = cs->rec;
  const uint32_t h = r.header;
  cs->direction = DIR_WRITE;
  const int32_t o = cs->out_bitpos;
  const int32_t s = o >> 3;
  uint8_t* buf = cs->out_bit_buffer;
  const int32_t clear_from = std::max(0, s - CLEAR_SPAN);
  std::memset(buf + clear_from, 0, static_cast<size_t>(s - clear_from));

  // Head: header, CRC placeholder, side information, then the real CRC.
  cs->out_bitpos -= 32;
  store_le32(buf + (cs->out_bitpos >> 3), h);
  const bool crc = header_has_crc(h);
  if (crc) {
    cs->out_bitpos -= 16;
    buf[s - 5] = static_cast<uint8_t>(h >> 8);
    buf[s - 6] = static_cast<uint8_t>(h);
  }
  const int head = header_bytes(h);
  const int si = side_info_bytes(h);
  code_side_info();
  if (crc) {
    const uint16_t c = crc16_frame_reversed(h, buf + s - head - 1, si);
    buf[s - 5] = static_cast<uint8_t>(c >> 8);
    buf[s - 6] = static_cast<uint8_t>(c);
  }
  PendingFrame& f = cs->pending_frames[cs->queue_tail];
  f.head_len = head + si;
  for (int i = 0; i < f.head_len; ++i) {
    f.head_bytes[i] = buf[s - 1 - i];
    buf[s - 1 - i] = 0;
  }
  f.slot_len = frame_bytes(h) - f.head_len;
  cs->queue_tail = (cs->queue_tail + 1) % PENDING_RING;

  // Main data at its place in the reservoir.
  if (r.raw_main_data) {
    // The whole slot arrives as leftover bits of the next record or tail.
    if (!cs->run_first_frame) write_leftover_bits(o);
  } else {
    const int32_t d = o + 8 * r.effective_main_data_begin;
    if (!cs->run_first_frame) write_leftover_bits(d);
    cs->out_bitpos = d;
    if (header_is_mpeg1(h)) {
      mpeg1_main_data();
    } else {
      lsf_main_data();
    }
  }
  cs->out_bitpos = o - 8 * f.slot_len;
  cs->run_first_frame = 0;

  // Release frames whose slots no later frame can reach, and keep the ring
  // from overflowing.
  while (cs->queue_head != cs->queue_tail &&
         (cs->out_flush_index + 1 - (cs->out_bitpos >> 3) > FLUSH_LAG ||
          (cs->queue_tail + 1) % PENDING_RING == cs->queue_head)) {
    emit_pending_frame();
  }
  compact_out();
  cs->no_prev_frame_out = 0;
}
