// SPDX-License-Identifier: BSD-3-Clause
// Frame reconstruction: leftover placement, the release rule of the ring of
// pending frames, the cut at the end of a run, and 64-bit offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "format/spectrum_tables.h"
#include "core/codec_state.h"
#include "api/codec_run.h"
#include "transform/frame_reconstruction.h"
#include "support/test_support.h"

namespace {

// A raw frame record for `header` whose main data arrives as leftover bits
// of the next record: nothing of its own slot is written by it.
void load_raw_record(CodecState& s, uint32_t header) {
  std::memset(static_cast<void*>(&s.rec), 0, sizeof s.rec);
  s.rec.header = header;
  s.rec.raw_main_data = 1;
  s.rec.leftover_bits = -1;
}

// Decode-mode state whose audio output is `sink`, refilled by hand.
uint8_t sink[1 << 16];

void start_decode(CodecState& s) {
  reset_codec_state(s, Mode::Decode);
  s.out_cursor = s.out_start = sink;
  s.out_end = sink + sizeof sink;
}

uint64_t emitted(CodecState& s) { return static_cast<uint64_t>(s.out_cursor - sink); }

}  // namespace

TEST(FrameReconstruction, LeftoverBitsEndExactlyAtTheGivenPosition) {
  TestState state;
  CodecState& s = *state;
  start_decode(s);
  struct Case {
    int32_t bits;
    uint8_t first, second;  // the two buffer bytes just above the end
  };
  const Case cases[] = {
      {-1, 0x00, 0x00},
      {0, 0x00, 0x00},
      {8, 0x00, 0xA5},  // one whole byte right above the end
      {9, 0x01, 0x4B},  // A5 then the top bit of 80, ending at the end
  };
  for (const Case& c : cases) {
    std::memset(s.out_bit_area, 0, sizeof s.out_bit_area);
    s.rec.leftover_bits = c.bits;
    s.rec.leftover[0] = 0xA5;
    s.rec.leftover[1] = 0xFF;  // only its top bit is used with 9 bits
    if (c.bits == 9) s.rec.leftover[1] = 0x80 | 0x3F;
    const int32_t end = 8 * 1000;
    write_leftover_bits(s, end);
    if (c.bits > 0) {
      EXPECT_EQ(s.out_bitpos, end) << c.bits;
    }
    EXPECT_EQ(s.out_bit_buffer[1001], c.first) << c.bits;
    EXPECT_EQ(s.out_bit_buffer[1000], c.second) << c.bits;
    EXPECT_EQ(s.out_bit_buffer[999], 0) << c.bits;
  }
}

TEST(FrameReconstruction, FramesLeaveOnceMoreThanTheLagIsWaiting) {
  TestState state;
  CodecState& s = *state;
  // MPEG-1, 128 kbit/s, 44.1 kHz, stereo: head 36 bytes, slot 381 bytes.
  start_decode(s);
  for (int call = 1; call <= 25; ++call) {
    load_raw_record(s, 0xFFFB9064);
    rebuild_frame(s);
    if (call <= 21) {
      EXPECT_EQ(emitted(s), 0u) << call;  // 21 slots: 8001 bytes waiting
    } else {
      EXPECT_EQ(emitted(s), 417u * (call - 21)) << call;  // one frame per call
    }
  }
  EXPECT_EQ(s.audio_pos, 417u * 4);
  EXPECT_EQ(std::memcmp(sink, (const uint8_t[]){0xFF, 0xFB, 0x90, 0x64}, 4), 0);
}

TEST(FrameReconstruction, AFullRingReleasesTheOldestFrame) {
  TestState state;
  CodecState& s = *state;
  // MPEG-2, 8 kbit/s, 24 kHz, mono, no CRC: 24-byte frames, 11-byte slots.
  start_decode(s);
  for (int call = 1; call <= 520; ++call) {
    load_raw_record(s, 0xFFF314C0);
    rebuild_frame(s);
    // From the 511th pending frame on, the ring is full after each call.
    const uint64_t expected = call < 511 ? 0 : 24u * static_cast<uint64_t>(call - 510);
    ASSERT_EQ(emitted(s), expected) << call;
    ASSERT_NE(s.queue_head, s.queue_tail);
  }
}

TEST(FrameReconstruction, CutAtTheEndOfTheRunPast4GiB) {
  TestState state;
  CodecState& s = *state;
  start_decode(s);
  const uint64_t base = (uint64_t{5} << 32) - 10;  // offsets beyond 32 bits
  s.audio_pos = base;
  s.run_end = base + 417 + 100;  // the second frame is cut after 100 bytes
  for (int i = 0; i < 3; ++i) {
    load_raw_record(s, 0xFFFB9064);
    rebuild_frame(s);
  }
  const int32_t flush_before = s.out_flush_index;
  while (s.queue_head != s.queue_tail) emit_pending_frame(s);
  EXPECT_EQ(emitted(s), 417u + 100u);
  EXPECT_EQ(s.audio_pos, base + 517);
  // The flush index still moves over every whole slot.
  EXPECT_EQ(s.out_flush_index, flush_before - 3 * 381);
}
