// SPDX-License-Identifier: BSD-3-Clause
// The walker over the items of a frame stream held in memory: where each
// item and its payload sit, the gaps it steps over, and the streams cut
// inside an item.
#include <gtest/gtest.h>

#include <vector>

#include "format/frame_stream_items.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Built {
  Bytes bytes;
  struct Item {
    bool record;
    uint64_t first, second;
    size_t start, payload;
  };
  std::vector<Item> items;

  void varint(uint64_t v) {
    uint8_t b[MAX_VARINT_BYTES];
    bytes.insert(bytes.end(), b, b + encode_varint(v, b));
  }
  // Gap bytes are 0xEE, so that a walker that stops in one reads garbage.
  void gap() { bytes.resize(bytes.size() + alignment_gap(bytes.size()), 0xEE); }
  void marker(uint64_t first, uint64_t second) {
    items.push_back({false, first, second, bytes.size(), 0});
    varint(first);
    varint(second);
    gap();
  }
  // A record whose body and leftover bytes all hold `fill`.
  void record(int32_t leftover_bits, uint8_t fill) {
    const size_t start = bytes.size();
    varint(static_cast<uint64_t>(leftover_bits + 1));
    items.push_back({true, static_cast<uint64_t>(leftover_bits + 1), 0, start, bytes.size()});
    bytes.resize(bytes.size() + FRAME_BODY_BYTES + static_cast<size_t>(leftover_bytes(leftover_bits)), fill);
    gap();
  }
};

// A run of records of every leftover size class, long enough to cross the
// first two alignment blocks, between a start and an end marker.
Built two_block_stream() {
  Built b;
  b.marker(ESCAPE_MARKER, 2 * 5 + 1);
  const int32_t bits[] = {-1, 0, 7, 8, 9, 32767};
  for (int i = 0; b.bytes.size() < 2 * ALIGN_BLOCK + 5000; ++i) b.record(bits[i % 6], static_cast<uint8_t>(i));
  b.marker(ESCAPE_MARKER + 2, 2 * 300 + 2);
  return b;
}

TEST(FrameStreamItems, WalksEveryItemAndStepsOverTheGaps) {
  const Built b = two_block_stream();
  ASSERT_GT(b.items.size(), 300u);
  FrameStreamItem item;
  size_t pos = 0, k = 0;
  for (; read_frame_stream_item(b.bytes.data(), b.bytes.size(), pos, item); pos = item.next, ++k) {
    ASSERT_LT(k, b.items.size());
    const Built::Item& want = b.items[k];
    ASSERT_EQ(item.start, want.start) << "item " << k;
    EXPECT_EQ(item.head.record, want.record) << "item " << k;
    EXPECT_EQ(item.first, want.first) << "item " << k;
    if (want.record) {
      EXPECT_EQ(item.payload, want.payload) << "item " << k;
      EXPECT_EQ(item.end, want.payload + item.head.payload_bytes) << "item " << k;
      EXPECT_EQ(item.head.leftover_bits, static_cast<int32_t>(want.first) - 1);
      // The payload starts and ends at this record's own fill bytes.
      EXPECT_EQ(b.bytes[item.payload], b.bytes[item.end - 1]) << "item " << k;
      EXPECT_EQ(b.bytes[item.payload], static_cast<uint8_t>(k - 1)) << "item " << k;
    } else {
      EXPECT_EQ(item.second, want.second) << "item " << k;
    }
  }
  EXPECT_EQ(k, b.items.size());
  EXPECT_EQ(pos, b.bytes.size());
}

TEST(FrameStreamItems, AStreamCutInsideAnItemEndsTheWalkThere) {
  const Built b = two_block_stream();
  const Built::Item& rec = b.items[3];
  const Built::Item& end = b.items.back();
  struct Case {
    const char* what;
    size_t cut;       // bytes kept
    size_t readable;  // items the walker reads
  };
  const Case cases[] = {
      {"inside the start marker's first varint", 2, 0},
      {"between the start marker's varints", 3, 0},
      {"inside a record's varint", rec.start + 0, 3},
      {"one byte short of a record's payload", rec.payload + FRAME_BODY_BYTES + leftover_bytes(7) - 1, 3},
      {"inside the end marker's second varint", end.start + 4, b.items.size() - 1},
  };
  ASSERT_EQ(b.items[3].first, 8u);  // B = 7: one leftover byte
  for (const Case& c : cases) {
    const Bytes cut(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(c.cut));
    FrameStreamItem item;
    size_t pos = 0, k = 0;
    for (; read_frame_stream_item(cut.data(), cut.size(), pos, item); pos = item.next) ++k;
    EXPECT_EQ(k, c.readable) << c.what;
  }
}

TEST(FrameStreamItems, AVarintOfMoreThan64BitsIsNoItem) {
  Bytes b(MAX_VARINT_BYTES - 1, 0x7F);
  b.push_back(0x82);
  b.resize(b.size() + 20, 0x81);
  FrameStreamItem item;
  EXPECT_FALSE(read_frame_stream_item(b.data(), b.size(), 0, item));
  // ... also as a marker's second varint.
  Bytes m;
  uint8_t first[MAX_VARINT_BYTES];
  m.assign(first, first + encode_varint(ESCAPE_MARKER, first));
  m.insert(m.end(), b.begin(), b.end());
  EXPECT_FALSE(read_frame_stream_item(m.data(), m.size(), 0, item));
}

}  // namespace
