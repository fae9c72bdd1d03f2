// SPDX-License-Identifier: BSD-3-Clause
// frame_stream_parser.h - splits frame-stream bytes, arriving in pieces of
// any size, into items (run markers and frame records), skipping alignment
// gaps. Refuses what the model cannot represent exactly: varints that are
// not in their shortest form, anything before the first item or after the
// end marker's gap, a stream not ending at its end marker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/frame_record.h"
#include "format/stream_format.h"

namespace l3model {

class FrameStreamParser {
 public:
  struct Handler {
    virtual bool on_marker(uint64_t first, uint64_t second) = 0;  // first >= 32769
    virtual bool on_record(FrameRecord& rec) = 0;                   // leftover_bits set
    virtual ~Handler() = default;
  };
  explicit FrameStreamParser(FrameRecord* scratch) : rec_(scratch) {}
  // false: not a representable frame stream, or the handler refused.
  bool feed(const uint8_t* p, size_t n, Handler& h);
  // True when the stream ended right after its end marker (and its gap).
  bool complete() const { return state_ == DONE || (state_ == GAP && ended_ && gap_left_ == 0); }
  bool ended() const { return ended_; }

 private:
  enum State { ITEM, MARKER, BODY, GAP, DONE, FAILED };
  bool after_item();

  FrameRecord* rec_;
  State state_ = ITEM;
  uint64_t pos_ = 0;  // stream bytes consumed
  VarintDecoder varint_;  // the varint in progress
  uint64_t marker_first_ = 0;
  size_t body_need_ = 0, body_have_ = 0;
  uint64_t gap_left_ = 0;
  bool ended_ = false;
};

}  // namespace l3model
