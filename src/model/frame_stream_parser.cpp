// SPDX-License-Identifier: BSD-3-Clause
// frame_stream_parser.cpp - the incremental item parser of the packer.
#include "model/frame_stream_parser.h"

#include <cstring>

#include "format/stream_format.h"

namespace l3model {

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

bool FrameStreamParser::feed(const uint8_t* p, size_t n, Handler& h) {
  size_t i = 0;
  while (i < n) {
    switch (state_) {
      case FAILED:
      case DONE:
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
        const uint64_t take = n - i < gap_left_ ? n - i : gap_left_;
        i += take;
        pos_ += take;
        gap_left_ -= take;
        if (gap_left_ == 0) state_ = ended_ ? DONE : ITEM;
        break;
      }
      case ITEM:
      case MARKER: {
        const uint8_t b = p[i++];
        ++pos_;
        if (vbytes_ == 9 && (b & 0x7F) > 1) {  // beyond 64 bits
          state_ = FAILED;
          return false;
        }
        vvalue_ |= static_cast<uint64_t>(b & 0x7F) << (7 * vbytes_);
        ++vbytes_;
        if (!(b & 0x80)) {
          if (vbytes_ == 10) {
            state_ = FAILED;
            return false;
          }
          break;
        }
        uint8_t tmp[10];
        const bool shortest = encode_varint(vvalue_, tmp) == vbytes_;
        const uint64_t v = vvalue_;
        vvalue_ = 0;
        vbytes_ = 0;
        if (!shortest) {
          state_ = FAILED;
          return false;
        }
        if (state_ == ITEM) {
          if (v > MAX_RECORD_VALUE) {
            marker_first_ = v;
            state_ = MARKER;
          } else {
            rec_->leftover_bits = static_cast<int32_t>(v) - 1;
            body_need_ = FRAME_BODY_BYTES + leftover_bytes(rec_->leftover_bits);
            body_have_ = 0;
            state_ = BODY;
          }
        } else {
          if (v == 0) {
            state_ = FAILED;
            return false;
          }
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
