// frame_stream_stats.cpp - item walk of the frame stream: varint, then a
// record body and its leftover bytes or a marker's second varint, then the
// alignment gap.
#include "pack/frame_stream_stats.h"

#include "container/stream_format.h"

namespace l3pack {

namespace {
// Follows the frame stream one byte at a time, keeping the state, the partial varint and the
// remaining count in members, so an item may be split across calls at any point. A first varint
// above MAX_RECORD_VALUE opens a marker, any other a record.
constexpr uint64_t RECORD_BODY = 5610;
constexpr uint64_t RAW_FLAG_OFFSET = 54;
}  // namespace

void FrameStreamStats::item_done() {
  const uint64_t gap = alignment_gap(pos_);
  // pos_ already includes the item's last byte. A zero gap must bypass State::Gap, where --left_
  // would wrap.
  state_ = gap ? State::Gap : State::FirstVarint;
  left_ = gap;
}

void FrameStreamStats::feed(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    ++pos_;
    switch (state_) {
      case State::FirstVarint:
      case State::MarkerVarint:
        if (shift_ < 64) varint_ |= uint64_t{b & 127u} << shift_;
        shift_ += 7;
        // A set high bit ends the varint, and the low seven bits come first: 0x05 0x81 gives 5 +
        // (1 << 7) = 133.
        if (b & 128) {
          const uint64_t v = varint_;
          varint_ = 0;
          shift_ = 0;
          if (state_ == State::MarkerVarint) {
            item_done();
          } else if (v > MAX_RECORD_VALUE) {
            state_ = State::MarkerVarint;
          } else {
            ++records_;
            const int32_t leftover = static_cast<int32_t>(v) - 1;
            left_ = RECORD_BODY + static_cast<uint64_t>(leftover_bytes(leftover));
            body_index_ = 0;
            state_ = State::Body;
          }
        }
        break;
      case State::Body:
        if (body_index_ == RAW_FLAG_OFFSET && b) ++raw_;
        ++body_index_;
        if (--left_ == 0) item_done();
        break;
      case State::Gap:
        if (--left_ == 0) state_ = State::FirstVarint;
        break;
    }
  }
}

}  // namespace l3pack
