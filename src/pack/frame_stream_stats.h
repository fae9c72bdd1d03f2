// frame_stream_stats.h - counts the frame records (and raw ones) of a frame
// stream as it passes by in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace l3pack {

class FrameStreamStats {
 public:
  void feed(const uint8_t* p, size_t n);
  uint64_t records() const { return records_; }
  uint64_t raw_records() const { return raw_; }

 private:
  enum class State { FirstVarint, MarkerVarint, Body, Gap };
  void item_done();
  State state_ = State::FirstVarint;
  uint64_t pos_ = 0;        // frame-stream bytes seen
  uint64_t varint_ = 0;
  int shift_ = 0;
  uint64_t left_ = 0;       // bytes left in the current body or gap
  uint64_t body_index_ = 0; // byte of the current record body
  uint64_t records_ = 0;
  uint64_t raw_ = 0;
};

}  // namespace l3pack
