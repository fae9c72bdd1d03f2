// SPDX-License-Identifier: BSD-3-Clause
// frame_analysis.cpp - byte-wise greedy sync, acceptance tests, bit
// reservoir chaining and the raw fallback.
//
// Window positions are bit positions counted upward from the newest pushed
// byte (bit_buffers.h). Inside a run, the header, CRC field and side
// information of each frame are cut out of the window as soon as they are
// read, so the slots of consecutive frames form one contiguous main-data
// stream in which main_data_begin points backwards.
//
// `main_data_end` is kept relative to the end of the last taken frame's
// slot. Bytes already pending beyond that end (a frame shorter than the
// bytes a refused candidate had fetched) stay pending: `pending_bits` and
// `in_bitpos` then count them, and the slot end lies `pending_bits` above
// the newest byte.
#include "transform/frame_analysis.h"

#include <cstring>

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"
#include "bitstream/scale_factors.h"
#include "bitstream/side_info.h"

namespace {

// Fetches and pushes bytes until `bits` unread bits are present; false when
// the input ends first (the failed fetch is counted in pad_fetched).
bool ensure_unread(CodecState& s, int32_t bits) {
  while (s.in_bitpos < bits) {
    const int b = fetch_byte(s);
    if (b < 0) {
      ++s.pad_fetched;
      return false;
    }
    push_byte(s, b);
  }
  return true;
}

// Copies `n` window bits starting at position `from` (downward) into the
// record's leftover area, eight at a time, the last byte completed with the
// bits that follow.
void copy_leftover(CodecState& s, int32_t from, int32_t n) {
  s.in_bitpos = from;
  const int bytes = (n + 7) / 8;
  for (int i = 0; i < bytes; ++i) s.rec.leftover[i] = static_cast<uint8_t>(read_bits(s, 8));
  s.rec.leftover_bits = n;
}

// The candidate at the oldest pending byte is not a frame.
int32_t refuse(CodecState& s) {
  if (s.main_data_end >= 0) {
    // Directly after a taken frame: its tail runs from its main-data end to
    // its slot end, which lies pending_bits above the newest byte.
    copy_leftover(s, s.main_data_end + s.pending_bits, s.main_data_end);
  }
  s.main_data_end = -1;
  s.pending_bits -= 8;
  s.in_bitpos = s.pending_bits;
  if (s.pending_bits < 0) return ANALYZE_END;
  s.no_prev_frame_in = -1;
  return static_cast<int32_t>(s.in_window_ptr[s.pending_bits >> 3]) - 256;
}

}  // namespace

int32_t analyze_frame(CodecState& s) {
  FrameRecord& r = s.rec;
  s.direction = DIR_READ;

  // ---- candidate: header, CRC, side information ----
  if (!ensure_unread(s, 32)) return refuse(s);
  r.header = read_word32(s);
  const uint32_t h = r.header;
  if (!header_acceptable(h)) return refuse(s);
  const int head = header_bytes(h);
  if (head == 6) {
    if (!ensure_unread(s, 16)) return refuse(s);
    r.crc = static_cast<uint16_t>(read_bits(s, 16));
  }
  const int si = side_info_bytes(h);
  if (!ensure_unread(s, si * 8)) return refuse(s);
  if (head == 6) {
    const uint8_t* first = s.in_window_ptr + (s.in_bitpos >> 3) - 1;
    if (crc16_frame_reversed(h, first, si) != r.crc) return refuse(s);
  }
  if (code_side_info(s) != SIDE_INFO_OK) return refuse(s);

  // ---- main data: from here on the frame is taken ----
  const int32_t slot = frame_bytes(h) - head - si;
  excise_bytes(s, head + si);
  while (s.in_bitpos < slot * 8) {
    // Whole runs of slot bytes straight from the input block.
    const int64_t avail = s.in_end - s.in_cursor;
    if (avail > 0) {
      const int want = slot - (s.in_bitpos >> 3);
      const int k = avail < want ? static_cast<int>(avail) : want;
      push_bytes(s, s.in_cursor, k);
      s.in_cursor += k;
      s.bytes_fetched += k;
      continue;
    }
    int b = fetch_byte(s);
    if (b < 0) {
      // A frame cut short by the end of the input is completed with zeros.
      ++s.pad_fetched;
      b = 0;
    }
    push_byte(s, b);
  }
  const int32_t p0 = s.in_bitpos;           // slot start
  const int32_t beyond = p0 - slot * 8;      // pending bits past the slot end
  const int32_t p1 = p0 + 8 * r.effective_main_data_begin;  // main-data start
  // The previous frame's main-data end: its slot end adjoins our slot start.
  const int32_t prev_end = s.main_data_end >= 0 ? s.main_data_end + p0 : -1;
  s.in_bitpos = p1;
  std::memset(static_cast<void*>(r.spectrum), 0, sizeof r.spectrum);

  if (r.main_data_begin > 0 && s.no_prev_frame_in != 0) {
    s.raw_reason = RAW_NO_RESERVOIR;
  } else if ((slot + r.effective_main_data_begin) * 8 < r.part2_3_total) {
    s.raw_reason = RAW_TOO_LONG;
  } else if (prev_end >= 0 && prev_end < p1) {
    s.raw_reason = RAW_OVERLAP;
  } else if ((header_is_mpeg1(h) ? mpeg1_main_data(s) : lsf_main_data(s)) != 0) {
    s.raw_reason = RAW_UNDECODABLE;
  } else {
    s.raw_reason = RAW_NONE;
  }
  const bool raw = s.raw_reason != RAW_NONE;
  ++s.frames_by_reason[s.raw_reason];

  int32_t main_start, new_end;
  if (raw) {
    s.in_bitpos = p0;
    r.effective_main_data_begin = 0;
    r.raw_main_data = 1;
    r.part2_3_total = 0;
    for (auto& gr : r.granule) {
      for (GranuleInfo& g : gr) {
        g.saved_part2_3_length = g.part2_3_length;
        g.part2_3_length = 0;
      }
    }
    main_start = p0;
    new_end = p0;
  } else {
    main_start = p1;
    new_end = s.in_bitpos;
  }
  if (prev_end >= 0) copy_leftover(s, prev_end, prev_end - main_start);

  s.main_data_end = new_end - beyond;
  s.in_bitpos = beyond;
  s.pending_bits = beyond;
  s.no_prev_frame_in = 0;
  return ANALYZE_FRAME_TAKEN;
}
