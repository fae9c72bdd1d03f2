// SPDX-License-Identifier: BSD-3-Clause
// frame_stream_items.h - walks the items of a frame stream held whole in
// memory (run markers and frame records, with the alignment gaps after
// them), for the tools and the tests that look at a stream item by item.
// The readers that get their bytes in pieces decode the same items with
// VarintDecoder and item_head (stream_format.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/stream_format.h"

// One item; offsets count from the start of the stream.
struct FrameStreamItem {
  ItemHead head;
  uint64_t first = 0;   // the first varint (a record's B + 1)
  uint64_t second = 0;  // a run marker's second varint
  size_t start = 0;     // the item's first byte
  size_t payload = 0;   // a record's body (after its varint)
  size_t end = 0;       // one past the item's last byte: its gap starts here
  size_t next = 0;      // where the next item starts: after the gap
};

// Reads the item that starts at `pos` of the stream's first n bytes (a gap
// may run past n). false when pos >= n, or the bytes end inside the item or
// one of its varints holds more than 64 bits.
inline bool read_frame_stream_item(const uint8_t* p, size_t n, size_t pos, FrameStreamItem& item) {
  if (pos >= n) return false;
  item.start = pos;
  const int k = decode_varint(p + pos, n - pos, item.first);
  if (k <= 0) return false;
  pos += static_cast<size_t>(k);
  item.head = item_head(item.first);
  item.second = 0;
  item.payload = pos;
  if (item.head.record) {
    if (item.head.payload_bytes > n - pos) return false;
    pos += item.head.payload_bytes;
  } else {
    const int k2 = decode_varint(p + pos, n - pos, item.second);
    if (k2 <= 0) return false;
    pos += static_cast<size_t>(k2);
  }
  item.end = pos;
  item.next = pos + alignment_gap(pos);
  return true;
}
