// Input window and output bit buffer: field reads and writes, compaction,
// excision and the end guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitstream/bit_buffers.h"
#include "support/test_support.h"

namespace {

void reset_window() { load_input_window({}); }

void reset_out() {
  reset_output_buffer(253952);
  cs->out_flush_index = 31743;
}

}  // namespace

TEST(InputWindow, ReadsFieldsMostSignificantBitFirst) {
  reset_window();
  push_byte(0x80);
  EXPECT_EQ(read_bits(1), 1u);
  EXPECT_EQ(cs->in_bitpos, 7);

  reset_window();
  push_byte(0x12);
  EXPECT_EQ(read_bits(8), 0x12u);

  reset_window();
  push_byte(0xAB);
  push_byte(0xCD);
  EXPECT_EQ(read_bits(12), 0xABCu);
  EXPECT_EQ(cs->in_bitpos, 4);
  EXPECT_EQ(read_bits(4), 0xDu);

  reset_window();
  for (uint8_t b : {0xFF, 0xFB, 0x90, 0x64}) push_byte(b);
  EXPECT_EQ(read_word32(), 0xFFFB9064u);
  EXPECT_EQ(cs->pending_bits, 32);
}

TEST(InputWindow, CompactionKeepsPointerRelativeReadsStable) {
  reset_window();
  uint32_t seed = 7;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  // Fill until the pointer sits at the low end of the window.
  for (int i = 0; i < WINDOW_BYTES; ++i) push_byte(next());
  ASSERT_EQ(cs->in_window_ptr, cs->in_window);
  cs->in_bitpos = 8 * 100 + 3;
  const uint32_t before = read_bits(25);
  cs->in_bitpos += 25;
  push_byte(0x5A);  // compacts, then stores the new byte
  EXPECT_EQ(cs->in_window_ptr, cs->in_window + WINDOW_BYTES / 2 - 1);
  EXPECT_EQ(cs->in_window_ptr[0], 0x5A);
  EXPECT_EQ(read_bits(25), before);
  // 16384 more pushes compact again.
  for (int i = 0; i < WINDOW_BYTES / 2 - 1; ++i) push_byte(next());
  EXPECT_EQ(cs->in_window_ptr, cs->in_window);
  push_byte(1);
  EXPECT_EQ(cs->in_window_ptr, cs->in_window + WINDOW_BYTES / 2 - 1);
}

TEST(InputWindow, ExciseJoinsTheUnreadBytesToWhatPrecededTheCut) {
  reset_window();
  for (uint8_t b : {0x11, 0x22, 0xA1, 0xA2, 0xA3, 0x33, 0x44}) push_byte(b);
  cs->in_bitpos = 16;  // 0x33 0x44 unread, 0xA1..0xA3 just read
  excise_bytes(3);
  EXPECT_EQ(cs->in_bitpos, 16);
  EXPECT_EQ(read_bits(16), 0x3344u);
  cs->in_bitpos += 32;
  EXPECT_EQ(read_bits(16), 0x1122u);
  EXPECT_EQ(read_bits(16), 0x3344u);
}

TEST(InputWindow, GuardForcesOnesAndUnguardRestoresEveryByte) {
  for (int end : {0, 1, 7, 8, 13, 200}) {
    reset_window();
    for (int i = 0; i < 64; ++i) push_byte(static_cast<uint8_t>(i * 37));
    uint8_t copy[sizeof cs->in_window_area];
    std::memcpy(copy, cs->in_window_area, sizeof copy);
    guard_end(end);
    cs->in_bitpos = end;
    EXPECT_EQ(read_bits(24), 0xFFFFFFu) << end;
    cs->in_bitpos = end + 40;
    unguard_end(end);
    EXPECT_EQ(cs->in_bitpos, end);
    EXPECT_EQ(std::memcmp(copy, cs->in_window_area, sizeof copy), 0) << end;
  }
}

TEST(OutputBuffer, WritesOrIntoClearedBitsAndClearPastEnd) {
  reset_out();
  write_bits(3, 5);
  EXPECT_EQ(cs->out_bit_buffer[31743], 0xA0);
  EXPECT_EQ(cs->out_bitpos, 253952 - 3);
  write_bits(13, 0x1FFF);
  EXPECT_EQ(cs->out_bit_buffer[31743], 0xBF);
  EXPECT_EQ(cs->out_bit_buffer[31742], 0xFF);
  // clear_past_end: the 24 bits after end are zero again, bits above stay.
  const int32_t end = 253952 - 5;
  clear_past_end(end);
  EXPECT_EQ(cs->out_bitpos, end);
  EXPECT_EQ(cs->out_bit_buffer[31743], 0xB8);
  EXPECT_EQ(cs->out_bit_buffer[31742], 0x00);
}

TEST(OutputBuffer, CompactionMovesTheLowerHalfUp) {
  reset_out();
  cs->out_flush_index = 16383;
  cs->out_bitpos = 8 * 1000;
  cs->out_bit_buffer[999] = 0x77;
  compact_out();
  EXPECT_EQ(cs->out_flush_index, 16383 + 16384);
  EXPECT_EQ(cs->out_bitpos, 8 * 1000 + 131072);
  EXPECT_EQ(cs->out_bit_buffer[999 + 16384], 0x77);
  compact_out();  // flush index in the upper half: nothing moves
  EXPECT_EQ(cs->out_flush_index, 16383 + 16384);
}

TEST(InputWindow, BulkPushMatchesBytewisePushesAcrossCompaction) {
  uint8_t src[3000];
  for (int i = 0; i < 3000; ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  for (int start : {0, 1, 700, WINDOW_BYTES - 5, WINDOW_BYTES - 2999}) {
    reset_window();
    for (int i = 0; i < start; ++i) push_byte(static_cast<uint8_t>(i));
    std::vector<uint8_t> expected_area;
    // Byte-wise reference.
    for (int i = 0; i < 3000; ++i) push_byte(src[i]);
    expected_area.assign(cs->in_window_area, cs->in_window_area + sizeof cs->in_window_area);
    const uint8_t* expected_ptr = cs->in_window_ptr;
    const int32_t expected_bitpos = cs->in_bitpos;
    reset_window();
    for (int i = 0; i < start; ++i) push_byte(static_cast<uint8_t>(i));
    push_bytes(src, 3000);
    EXPECT_EQ(cs->in_window_ptr, expected_ptr) << start;
    EXPECT_EQ(cs->in_bitpos, expected_bitpos) << start;
    EXPECT_TRUE(std::equal(expected_area.begin(), expected_area.end(), cs->in_window_area)) << start;
  }
}
