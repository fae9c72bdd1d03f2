// SPDX-License-Identifier: BSD-3-Clause
// Varint coding and the alignment rule of the container files.
#include <gtest/gtest.h>

#include "format/stream_format.h"

TEST(Varint, ShortestFormLeastSignificantGroupFirst) {
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x80}},
      {1, {0x81}},
      {2, {0x82}},
      {127, {0xFF}},
      {128, {0x00, 0x81}},
      {32768, {0x00, 0x00, 0x82}},
      {32769, {0x01, 0x00, 0x82}},
      {~uint64_t{0}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}},
  };
  for (const Case& c : cases) {
    uint8_t buf[10];
    int n = encode_varint(c.value, buf);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.value;
  }
}

TEST(Alignment, GapOnlyWhenTooLittleRoomIsLeft) {
  struct Case {
    uint64_t pos;
    uint64_t gap;
  };
  const Case cases[] = {
      {0, 0},
      {1038850, 0},     // exactly ALIGN_RESERVE left
      {1038851, 9725},  // one byte less: skip to 1 MiB
      {1048575, 1},
      {1048576, 0},
      {1048576 + 1038851, 9725},
      // 64-bit positions past 4 GiB keep the same arithmetic.
      {(uint64_t{5} << 32) + 1038851, 9725},
      {(uint64_t{5} << 32) + 1038850, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(alignment_gap(c.pos), c.gap) << c.pos;
}

TEST(LeftoverBytes, CeilingOfBitsWithMinusOneAsNone) {
  EXPECT_EQ(leftover_bytes(-1), 0);
  EXPECT_EQ(leftover_bytes(0), 0);
  EXPECT_EQ(leftover_bytes(1), 1);
  EXPECT_EQ(leftover_bytes(8), 1);
  EXPECT_EQ(leftover_bytes(9), 2);
  EXPECT_EQ(leftover_bytes(32767), 4096);
}
