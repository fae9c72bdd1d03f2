// SPDX-License-Identifier: BSD-3-Clause
// Input window and output bit buffer: field reads and writes, compaction,
// excision and the end guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitstream/bit_buffers.h"
#include "support/test_support.h"

namespace {

void reset_window(CodecState& s) { load_input_window(s, {}); }

// Bits are written from the top of the buffer downwards: 253952 is 8 * 31744, so the first bit
// written is the top bit of byte 31743, the same byte the flush index names.
void reset_out(CodecState& s) {
  reset_output_buffer(s, 253952);
  s.out_flush_index = 31743;
}

}  // namespace

TEST(InputWindow, ReadsFieldsMostSignificantBitFirst) {
  TestState state;
  CodecState& s = *state;
  reset_window(s);
  push_byte(s, 0x80);
  EXPECT_EQ(read_bits(s, 1), 1u);
  EXPECT_EQ(s.in_bitpos, 7);

  reset_window(s);
  push_byte(s, 0x12);
  EXPECT_EQ(read_bits(s, 8), 0x12u);

  // A field may straddle bytes: 12 of the 16 bits give 0xAB followed by the high nibble of 0xCD,
  // and the low nibble stays unread.
  reset_window(s);
  push_byte(s, 0xAB);
  push_byte(s, 0xCD);
  EXPECT_EQ(read_bits(s, 12), 0xABCu);
  EXPECT_EQ(s.in_bitpos, 4);
  EXPECT_EQ(read_bits(s, 4), 0xDu);

  reset_window(s);
  for (uint8_t b : {0xFF, 0xFB, 0x90, 0x64}) push_byte(s, b);
  EXPECT_EQ(read_word32(s), 0xFFFB9064u);
  EXPECT_EQ(s.pending_bits, 32);
}

TEST(InputWindow, CompactionKeepsPointerRelativeReadsStable) {
  TestState state;
  CodecState& s = *state;
  reset_window(s);
  uint32_t seed = 7;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  // Fill until the pointer sits at the low end of the window.
  for (int i = 0; i < WINDOW_BYTES; ++i) push_byte(s, next());
  ASSERT_EQ(s.in_window_ptr, s.in_window);
  // Position 803 puts the 25-bit field at bits 802 down to 778 above the pointer, so it touches
  // four bytes, 97 to 100, and starts in mid-byte.
  s.in_bitpos = 8 * 100 + 3;
  const uint32_t before = read_bits(s, 25);
  // Undoes the read, so that the same field can be read again once the window has moved.
  s.in_bitpos += 25;
  push_byte(s, 0x5A);  // compacts, then stores the new byte
  EXPECT_EQ(s.in_window_ptr, s.in_window + WINDOW_BYTES / 2 - 1);
  EXPECT_EQ(s.in_window_ptr[0], 0x5A);
  EXPECT_EQ(read_bits(s, 25), before);
  // 16384 more pushes compact again.
  for (int i = 0; i < WINDOW_BYTES / 2 - 1; ++i) push_byte(s, next());
  EXPECT_EQ(s.in_window_ptr, s.in_window);
  // The pointer is back at the low end with no room below it, so this push has to compact before
  // it can store.
  push_byte(s, 1);
  EXPECT_EQ(s.in_window_ptr, s.in_window + WINDOW_BYTES / 2 - 1);
}

TEST(InputWindow, ExciseJoinsTheUnreadBytesToWhatPrecededTheCut) {
  TestState state;
  CodecState& s = *state;
  reset_window(s);
  // Each push goes below the previous one, so the newest byte, 0x44, ends up at the pointer and
  // 0x11 at the highest address.
  for (uint8_t b : {0x11, 0x22, 0xA1, 0xA2, 0xA3, 0x33, 0x44}) push_byte(s, b);
  s.in_bitpos = 16;  // 0x33 0x44 unread, 0xA1..0xA3 just read
  excise_bytes(s, 3);
  EXPECT_EQ(s.in_bitpos, 16);
  EXPECT_EQ(read_bits(s, 16), 0x3344u);
  // The position is 0 here; stepping back 32 bits spans four bytes, which are 0x11 0x22 0x33 0x44
  // only if the three cut bytes are gone.
  s.in_bitpos += 32;
  EXPECT_EQ(read_bits(s, 16), 0x1122u);
  EXPECT_EQ(read_bits(s, 16), 0x3344u);
}

TEST(InputWindow, GuardForcesOnesAndUnguardRestoresEveryByte) {
  TestState state;
  CodecState& s = *state;
  // Ends below 24 make the forced ones run past the pointer: with 13, 13 of the bits lie above it
  // and 11 below.
  for (int end : {0, 1, 7, 8, 13, 200}) {
    reset_window(s);
    for (int i = 0; i < 64; ++i) push_byte(s, static_cast<uint8_t>(i * 37));
    // The whole area is saved, not just the pushed bytes, because the guard also changes bytes
    // below the pointer.
    uint8_t copy[sizeof s.in_window_area];
    std::memcpy(copy, s.in_window_area, sizeof copy);
    guard_end(s, end);
    s.in_bitpos = end;
    EXPECT_EQ(read_bits(s, 24), 0xFFFFFFu) << end;
    // A position away from the end shows that unguarding also sets it back to the end.
    s.in_bitpos = end + 40;
    unguard_end(s, end);
    EXPECT_EQ(s.in_bitpos, end);
    EXPECT_EQ(std::memcmp(copy, s.in_window_area, sizeof copy), 0) << end;
  }
}

TEST(OutputBuffer, WritesOrIntoClearedBitsAndClearPastEnd) {
  TestState state;
  CodecState& s = *state;
  reset_out(s);
  write_bits(s, 3, 5);
  EXPECT_EQ(s.out_bit_buffer[31743], 0xA0);
  EXPECT_EQ(s.out_bitpos, 253952 - 3);
  // Five ones fill the rest of the first byte, 0xA0 | 0x1F = 0xBF, and the other eight fill the
  // byte below.
  write_bits(s, 13, 0x1FFF);
  EXPECT_EQ(s.out_bit_buffer[31743], 0xBF);
  EXPECT_EQ(s.out_bit_buffer[31742], 0xFF);
  // clear_past_end: the 24 bits after end are zero again, bits above stay.
  const int32_t end = 253952 - 5;
  clear_past_end(s, end);
  EXPECT_EQ(s.out_bitpos, end);
  // Five bits of 0xBF are kept, 10111, and its low three are cleared, which leaves 0xB8.
  EXPECT_EQ(s.out_bit_buffer[31743], 0xB8);
  EXPECT_EQ(s.out_bit_buffer[31742], 0x00);
}

TEST(OutputBuffer, CompactionMovesTheLowerHalfUp) {
  TestState state;
  CodecState& s = *state;
  reset_out(s);
  // This is the last index of the lower half, so the upper half is free to take the move of 16384
  // bytes, or 131072 bits.
  s.out_flush_index = 16383;
  s.out_bitpos = 8 * 1000;
  s.out_bit_buffer[999] = 0x77;
  compact_out(s);
  EXPECT_EQ(s.out_flush_index, 16383 + 16384);
  EXPECT_EQ(s.out_bitpos, 8 * 1000 + 131072);
  EXPECT_EQ(s.out_bit_buffer[999 + 16384], 0x77);
  compact_out(s);  // flush index in the upper half: nothing moves
  EXPECT_EQ(s.out_flush_index, 16383 + 16384);
}

TEST(InputWindow, BulkPushMatchesBytewisePushesAcrossCompaction) {
  TestState state;
  CodecState& s = *state;
  uint8_t src[3000];
  for (int i = 0; i < 3000; ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  // The first three starts leave room for all 3000 bytes. With WINDOW_BYTES - 5 the sixth byte
  // compacts, and with WINDOW_BYTES - 2999 only the last one does.
  for (int start : {0, 1, 700, WINDOW_BYTES - 5, WINDOW_BYTES - 2999}) {
    reset_window(s);
    for (int i = 0; i < start; ++i) push_byte(s, static_cast<uint8_t>(i));
    std::vector<uint8_t> expected_area;
    // Byte-wise reference.
    for (int i = 0; i < 3000; ++i) push_byte(s, src[i]);
    // The area is copied out because the bulk run reuses the same window; for that reason too, the
    // saved pointer can be compared directly.
    expected_area.assign(s.in_window_area, s.in_window_area + sizeof s.in_window_area);
    const uint8_t* expected_ptr = s.in_window_ptr;
    const int32_t expected_bitpos = s.in_bitpos;
    reset_window(s);
    for (int i = 0; i < start; ++i) push_byte(s, static_cast<uint8_t>(i));
    push_bytes(s, src, 3000);
    EXPECT_EQ(s.in_window_ptr, expected_ptr) << start;
    EXPECT_EQ(s.in_bitpos, expected_bitpos) << start;
    EXPECT_TRUE(std::equal(expected_area.begin(), expected_area.end(), s.in_window_area)) << start;
  }
}
