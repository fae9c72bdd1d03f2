// SPDX-License-Identifier: BSD-3-Clause
// frame_stream_parser.cpp - the incremental item parser of the packer.
#include "model/frame_stream_parser.h"

#include <cstring>

#include "format/stream_format.h"

namespace l3model {

// Expects `pos_` to count the item's last byte already, since the gap length follows from the
// stream position alone.
bool FrameStreamParser::after_item() {
  const uint64_t d = alignment_gap(pos_);
  if (d) {
    gap_left_ = d;
    state_ = GAP;
  } else {
    state_ = ended_ ? DONE : ITEM;
  }
  return true;
}

// All progress lives in members, so a piece may end inside a varint, body or gap and the next call
// resumes there.
bool FrameStreamParser::feed(const uint8_t* p, size_t n, Handler& h) {
  size_t i = 0;
  while (i < n) {
    switch (state_) {
      case FAILED:
      case DONE:
        // A byte after the end also turns DONE into FAILED, so `complete()` no longer holds.
        state_ = FAILED;
        return false;
      case GAP: {
        if (gap_left_ == 0) {
          if (ended_) {
            state_ = FAILED;
            return false;
          }
          state_ = ITEM;
          break;
        }
        // Gap bytes are counted but not looked at; the unpacker writes zeros in their place.
        const uint64_t take = n - i < gap_left_ ? n - i : gap_left_;
        i += take;
        pos_ += take;
        gap_left_ -= take;
        if (gap_left_ == 0) state_ = ended_ ? DONE : ITEM;
        break;
      }
      case ITEM:
      case MARKER: {
        ++pos_;
        const VarintDecoder::Step step = varint_.take(p[i++]);
        if (step == VarintDecoder::MORE) break;
        // The unpacker re-encodes values with `encode_varint`, so a longer form could not be
        // reproduced.
        const bool whole = step == VarintDecoder::DONE && varint_.shortest();
        const uint64_t v = varint_.value();
        varint_.reset();
        if (!whole) {
          state_ = FAILED;
          return false;
        }
        if (state_ == ITEM) {
          if (const ItemHead head = item_head(v); !head.record) {
            marker_first_ = v;
            state_ = MARKER;
          } else {
            rec_->leftover_bits = head.leftover_bits;
            body_need_ = head.payload_bytes;
            body_have_ = 0;
            state_ = BODY;
          }
        } else {
          // `next_item()` takes a zero second value as damage.
          if (v == 0) {
            state_ = FAILED;
            return false;
          }
          // An even value ends the stream; this must precede `after_item()`, which picks DONE or
          // ITEM by it.
          if (!(v & 1)) ended_ = true;
          if (!h.on_marker(marker_first_, v)) {
            state_ = FAILED;
            return false;
          }
          after_item();
        }
        break;
      }
      case BODY: {
        // With 100 bytes needed and 40 at hand, this takes 40, then at most 60 from the next
        // piece.
        size_t take = body_need_ - body_have_;
        if (take > n - i) take = n - i;
        std::memcpy(record_body(*rec_) + body_have_, p + i, take);
        body_have_ += take;
        i += take;
        pos_ += take;
        if (body_have_ == body_need_) {
          if (!h.on_record(*rec_)) {
            state_ = FAILED;
            return false;
          }
          after_item();
        }
        break;
      }
    }
  }
  return state_ != FAILED;
}

}  // namespace l3model
