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

void drain_pending_frames() {
  while (cs->queue_head != cs->queue_tail) emit_pending_frame();
}

// Copies g literal bytes to the audio stream; false when the literal stream
// ends first.
bool copy_literals(uint64_t g) {
  while (g) {
    if (!literal_bytes_available()) return false;
    const uint64_t k = std::min<uint64_t>(g, static_cast<uint64_t>(cs->sec_end - cs->sec_cursor));
    const uint8_t* p = cs->sec_cursor;
    cs->sec_cursor += k;
    cs->audio_pos += k;
    g -= k;
    put_audio_bytes(p, k);  // may park; the literal block is left alone meanwhile
  }
  return true;
}

// Ends the run. On damage, whatever was rebuilt goes out and nothing past
// the damage is invented; the first cause recorded (a varint reader may have
// named one already) is the one reported.
[[noreturn]] void finish(Damage damage) {
  if (damage != DAMAGE_NONE) {
    drain_pending_frames();
    if (cs->damage == DAMAGE_NONE) cs->damage = damage;
  }
  for (;;) yield_to_driver(REQ_FINISHED);
}

constexpr Damage CUT_FRAMES = DAMAGE_FRAMES_TRUNCATED;
constexpr Damage CUT_LITERALS = DAMAGE_LITERALS_TRUNCATED;

}  // namespace

void decode_worker() {
  bool seen_marker = false;
  FrameRecord& r = cs->rec;
  uint8_t* body = record_body(r);
  for (;;) {
    uint64_t v;
    if (!get_frame_varint(v)) finish(CUT_FRAMES);
    if (v <= MAX_RECORD_VALUE) {
      // A frame record; the stream opens with a marker, so a run is open.
      if (!seen_marker) finish(DAMAGE_NO_START_MARKER);
      r.leftover_bits = static_cast<int32_t>(v) - 1;
      const uint64_t n = FRAME_BODY_BYTES + static_cast<uint64_t>(leftover_bytes(r.leftover_bits));
      if (!get_frame_bytes(body, n)) finish(CUT_FRAMES);
      skip_frame_gap();
      if (const Damage d = record_acceptable(); d != DAMAGE_NONE) finish(d);
      rebuild_frame();
      continue;
    }
    // A run marker.
    uint64_t m;
    if (!get_frame_varint(m)) finish(CUT_FRAMES);
    if (m == 0) finish(DAMAGE_BAD_MARKER);
    skip_frame_gap();
    if (seen_marker) {
      // Close the run: its tail's leftover bits fill the end of the last slot.
      uint64_t b;
      if (!get_literal_varint(b)) finish(CUT_LITERALS);
      if (b > MAX_RECORD_VALUE - 1) finish(DAMAGE_TAIL_COUNT);
      r.leftover_bits = static_cast<int32_t>(b);
      if (!get_literal_bytes(r.leftover, static_cast<uint64_t>(leftover_bytes(r.leftover_bits))))
        finish(CUT_LITERALS);
      if (cs->queue_head != cs->queue_tail) {
        if (!tail_acceptable()) finish(DAMAGE_TAIL_BOUND);
        if (b > 0) write_leftover_bits(cs->out_bitpos);
        drain_pending_frames();
      }
    }
    seen_marker = true;
    if (!copy_literals((m - 1) / 2)) finish(CUT_LITERALS);
    if (m % 2 == 0) finish(DAMAGE_NONE);
    uint64_t run_length;
    if (!get_literal_varint(run_length)) finish(CUT_LITERALS);
    cs->run_end = cs->audio_pos + run_length;
    cs->run_first_frame = 1;
  }
}
