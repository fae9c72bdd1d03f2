// SPDX-License-Identifier: BSD-3-Clause
// decode_worker.cpp - turns the two container streams back into the audio
// stream.
#include "container/decode_worker.h"

#include <algorithm>

#include "core/codec_state.h"
#include "format/stream_format.h"
#include "container/stream_reader.h"
#include "core/worker.h"
#include "transform/frame_reconstruction.h"
#include "transform/record_check.h"

namespace {

void drain_pending_frames(CodecState& s) {
  while (s.queue_head != s.queue_tail) emit_pending_frame(s);
}

// Copies g literal bytes to the audio stream; false when the literal stream
// ends first.
bool copy_literals(CodecState& s, uint64_t g) {
  while (g) {
    if (!literal_bytes_available(s)) return false;
    const uint64_t k = std::min<uint64_t>(g, static_cast<uint64_t>(s.literal_end - s.literal_cursor));
    const uint8_t* p = s.literal_cursor;
    s.literal_cursor += k;
    s.audio_pos += k;
    g -= k;
    put_audio_bytes(s, p, k);  // may park; the literal block is left alone meanwhile
  }
  return true;
}

// Where the open run's length stands. The length follows the run's frames
// in the literal stream and is read when the run closes; until then frames
// go out uncut, since only a run's last frame can be cut short (the audio
// ended inside it) and the last frame waits in the ring until the close.
// So a decoder fed in archive order never reads ahead of the run's frames.
enum class RunLength {
  None,    // no run is open
  Unread,  // a run is open; its length is the literal stream's next item
  Known,   // read: s.run_end is where the run's audio stops
  Lost,    // the literal stream failed where the length should be
};

struct OpenRun {
  RunLength length = RunLength::None;
  uint64_t start = 0;  // audio offset of the run's first byte
};

// Reads the run's length and sets s.run_end; false when the literal stream
// fails first (ends, or a varint too long).
bool read_run_length(CodecState& s, OpenRun& run) {
  uint64_t n;
  if (!get_literal_varint(s, n)) {
    run.length = RunLength::Lost;
    return false;
  }
  s.run_end = n > ~uint64_t{0} - run.start ? ~uint64_t{0} : run.start + n;
  run.length = RunLength::Known;
  return true;
}

// Ends the run. On damage, whatever was rebuilt goes out and nothing past
// the damage is decoded. Damage inside a run comes before its length: the
// pending frames go out whole (the length is not fetched: the literal stream
// would have to be read past the run's frames). When the length itself is
// damaged or missing, they stay out. The first cause recorded (a varint
// reader may have named one already) is the one reported.
[[noreturn]] void finish(CodecState& s, const OpenRun& run, Damage damage) {
  if (damage != DAMAGE_NONE) {
    if (run.length != RunLength::Lost) drain_pending_frames(s);
    if (s.damage == DAMAGE_NONE) s.damage = damage;
  }
  for (;;) yield_to_driver(s, REQ_FINISHED);
}

constexpr Damage CUT_FRAMES = DAMAGE_FRAMES_TRUNCATED;
constexpr Damage CUT_LITERALS = DAMAGE_LITERALS_TRUNCATED;

}  // namespace

void decode_worker(CodecState& s) {
  bool seen_marker = false;
  OpenRun run;
  FrameRecord& r = s.rec;
  uint8_t* body = record_body(r);
  for (;;) {
    uint64_t v;
    if (!get_frame_varint(s, v)) finish(s, run, CUT_FRAMES);
    if (const ItemHead head = item_head(v); head.record) {
      // A frame record; the stream opens with a marker, so a run is open.
      if (!seen_marker) finish(s, run, DAMAGE_NO_START_MARKER);
      r.leftover_bits = head.leftover_bits;
      if (!get_frame_bytes(s, body, head.payload_bytes)) finish(s, run, CUT_FRAMES);
      skip_frame_gap(s);
      if (const Damage d = record_acceptable(s); d != DAMAGE_NONE) finish(s, run, d);
      rebuild_frame(s);
      continue;
    }
    // A run marker.
    uint64_t m;
    if (!get_frame_varint(s, m)) finish(s, run, CUT_FRAMES);
    if (m == 0) finish(s, run, DAMAGE_BAD_MARKER);
    skip_frame_gap(s);
    if (seen_marker) {
      // Close the run: its length, then its tail, whose leftover bits fill
      // the end of the last slot.
      if (!read_run_length(s, run)) finish(s, run, CUT_LITERALS);
      // Frames that went out while the run was open were not cut; a length
      // they already exceed cannot be honoured.
      if (s.audio_pos > s.run_end) finish(s, run, DAMAGE_RUN_LENGTH);
      uint64_t b;
      if (!get_literal_varint(s, b)) finish(s, run, CUT_LITERALS);
      if (b > MAX_RECORD_VALUE - 1) finish(s, run, DAMAGE_TAIL_COUNT);
      r.leftover_bits = static_cast<int32_t>(b);
      if (!get_literal_bytes(s, r.leftover, static_cast<uint64_t>(leftover_bytes(r.leftover_bits))))
        finish(s, run, CUT_LITERALS);
      if (s.queue_head != s.queue_tail) {
        if (!tail_acceptable(s)) finish(s, run, DAMAGE_TAIL_BOUND);
        if (b > 0) write_leftover_bits(s, s.out_bitpos);
        drain_pending_frames(s);
      }
      run.length = RunLength::None;
    }
    seen_marker = true;
    if (!copy_literals(s, (m - 1) / 2)) finish(s, run, CUT_LITERALS);
    if (m % 2 == 0) finish(s, run, DAMAGE_NONE);
    run.start = s.audio_pos;
    run.length = RunLength::Unread;
    s.run_end = ~uint64_t{0};
    s.run_first_frame = 1;
  }
}
