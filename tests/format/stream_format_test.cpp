// SPDX-License-Identifier: BSD-3-Clause
// Varint coding and the alignment rule of the container files.
#include <gtest/gtest.h>

#include <vector>

#include "format/stream_format.h"

// Checks the integer coding and the size rules of the container: varints in both directions, the
// meaning of an item's first varint, the gap before an item and the bytes that leftover bits
// occupy. A varint carries seven bits per byte, lowest group first, and the high bit marks the
// last byte, so 128 becomes 0x00, 0x81. Decoding is tested both on a whole buffer and through
// VarintDecoder, and the two must agree.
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
    // Ten bytes are the longest form: nine groups carry 63 bits and the tenth the one that
    // remains.
    uint8_t buf[10];
    int n = encode_varint(c.value, buf);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.value;
  }
}

// Every value the encoder writes decodes back, whole or a byte at a time;
// and the bytes that are not a varint of at most 64 bits are told apart.
TEST(Varint, DecodesWhatEncodeWritesAndRefusesWhatIsNotAVarint) {
  const uint64_t values[] = {0, 127, 128, 32769, uint64_t{1} << 63, ~uint64_t{0}};
  for (const uint64_t v : values) {
    uint8_t buf[MAX_VARINT_BYTES];
    const int n = encode_varint(v, buf);
    EXPECT_EQ(n, varint_length(v)) << v;
    uint64_t back = 0;
    EXPECT_EQ(decode_varint(buf, static_cast<size_t>(n), back), n) << v;
    EXPECT_EQ(back, v);
    // An input that ends too early gives 0, apart from the -1 for one that is too long. For 0 and
    // 127 the cut leaves no bytes at all, so this covers empty input as well.
    EXPECT_EQ(decode_varint(buf, static_cast<size_t>(n - 1), back), 0) << v << ": cut before its last byte";
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int length;  // decode_varint's answer
    bool shortest;
  };
  const std::vector<uint8_t> nine_groups(9, 0x7F);
  // head is taken by value, so each case appends its last byte to a fresh copy of the nine groups.
  auto with = [&](std::vector<uint8_t> head, uint8_t last) {
    head.push_back(last);
    return head;
  };
  const Case cases[] = {
      {"1 with a redundant zero group", {0x01, 0x80}, 2, false},
      {"0 in two bytes", {0x00, 0x80}, 2, false},
      {"the largest value", with(nine_groups, 0x81), 10, true},
      {"a tenth group of 2: 65 bits", with(nine_groups, 0x82), -1, false},
      {"ten groups without an end", with(nine_groups, 0x01), -1, false},
      {"a tenth group of 0, ended: 64 bits written long", with(nine_groups, 0x80), 10, false},
  };
  for (const Case& c : cases) {
    uint64_t v = 0;
    EXPECT_EQ(decode_varint(c.bytes.data(), c.bytes.size(), v), c.length) << c.what;
    VarintDecoder d;
    VarintDecoder::Step step = VarintDecoder::MORE;
    // Stops at the first step that is not MORE, since a finished or refused varint takes no
    // further bytes.
    for (size_t i = 0; i < c.bytes.size() && step == VarintDecoder::MORE; ++i) step = d.take(c.bytes[i]);
    EXPECT_EQ(step, c.length > 0 ? VarintDecoder::DONE : VarintDecoder::TOO_LONG) << c.what;
    // After a refusal there is no value to compare, so shortest and value are checked for complete
    // varints only.
    if (c.length > 0) {
      EXPECT_EQ(d.shortest(), c.shortest) << c.what;
      EXPECT_EQ(d.value(), v) << c.what;
    }
  }
}

TEST(ItemHead, FirstVarintTellsRecordsFromMarkers) {
  struct Case {
    uint64_t first;
    bool record;
    int32_t leftover_bits;
    uint64_t payload_bytes;
  };
  // The first varint is the leftover bit count plus one, which leaves 0 to mean none. The payload
  // grows by whole bytes: 9 stands for 8 bits and one byte, 10 for 9 bits and two.
  const Case cases[] = {
      {0, true, -1, FRAME_BODY_BYTES},  // no leftover bits
      {1, true, 0, FRAME_BODY_BYTES},
      {2, true, 1, FRAME_BODY_BYTES + 1},
      {9, true, 8, FRAME_BODY_BYTES + 1},
      {10, true, 9, FRAME_BODY_BYTES + 2},
      {MAX_RECORD_VALUE, true, 32767, FRAME_BODY_BYTES + 4096},
      {MAX_RECORD_VALUE + 1, false, 0, 0},
      {ESCAPE_MARKER + 7, false, 0, 0},
  };
  for (const Case& c : cases) {
    const ItemHead h = item_head(c.first);
    EXPECT_EQ(h.record, c.record) << c.first;
    // For a marker only the record flag has a meaning here; the other fields are not compared.
    if (!c.record) continue;
    EXPECT_EQ(h.leftover_bits, c.leftover_bits) << c.first;
    EXPECT_EQ(h.payload_bytes, c.payload_bytes) << c.first;
  }
}

TEST(Alignment, GapOnlyWhenTooLittleRoomIsLeft) {
  struct Case {
    uint64_t pos;
    uint64_t gap;
  };
  // Position 1038850 leaves 1048576 - 1038850 = 9726 bytes before the boundary, which is just
  // enough; one further leaves 9725, and all of them are skipped.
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
  // -1 (no leftover bits) and 0 (an empty leftover) differ in the item head but both take no
  // bytes.
  EXPECT_EQ(leftover_bytes(-1), 0);
  EXPECT_EQ(leftover_bytes(0), 0);
  EXPECT_EQ(leftover_bytes(1), 1);
  EXPECT_EQ(leftover_bytes(8), 1);
  EXPECT_EQ(leftover_bytes(9), 2);
  EXPECT_EQ(leftover_bytes(32767), 4096);
}
