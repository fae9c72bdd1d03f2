// SPDX-License-Identifier: BSD-3-Clause
// literal_hold.cpp - parts of held literal chunks and when each is due.
#include "pack/engine/literal_hold.h"

namespace l3pack {

// Holds literal bytes in one buffer that parts_ cuts at end offsets counted from the buffer's
// start. frames_fed turns a part's frame position into a coded-byte threshold, due measures the
// front parts that have reached theirs, and release writes bytes out and rebases the offsets.
// Positions must not decrease from one close_part to the next, because the scans stop at the first
// part that is not ready.
void LiteralHold::close_part(uint64_t frame_pos) {
  if (bytes_.size() == closed_) return;
  closed_ = bytes_.size();
  parts_.push_back(Part{closed_, frame_pos, NOT_YET});
}

void LiteralHold::frames_fed(uint64_t fed, uint64_t coded) {
  for (Ahead& a : ahead_) {
    if (a.due_at != NOT_YET) continue;
    if (fed < a.frame_pos + MARKER_LAG) break;
    a.due_at = coded + CODER_LAG;
  }
  for (Part& p : parts_) {
    if (p.due_at != NOT_YET) continue;
    if (fed < p.frame_pos + MARKER_LAG) break;  // later parts stand no earlier
    // Set once, from the first call that feeds enough: a part at frame_pos 1000 needs fed >=
    // 132072, and if coded is 500 then, due_at becomes 66044.
    p.due_at = coded + CODER_LAG;
  }
}

size_t LiteralHold::due(uint64_t coded) const {
  size_t end = sent_;
  for (const Part& p : parts_) {
    if (p.due_at == NOT_YET || coded < p.due_at) break;
    end = p.end;
  }
  return end - sent_;
}

uint64_t LiteralHold::ahead(uint64_t coded) {
  while (!ahead_.empty() && ahead_.front().due_at != NOT_YET && coded >= ahead_.front().due_at) {
    ahead_bytes_ -= ahead_.front().bytes;
    ahead_.pop_front();
  }
  return ahead_bytes_;
}

bool LiteralHold::release(ChunkWriter& w, size_t n, uint64_t coded) {
  if (n == 0) return true;
  if (!w.put(bytes_.data() + sent_, n)) return false;
  size_t start = sent_;
  sent_ += n;
  for (; !parts_.empty() && parts_.front().end <= sent_; parts_.pop_front()) {
    const Part& p = parts_.front();
    if (p.due_at == NOT_YET || coded < p.due_at) {
      // A due_at still at NOT_YET is filled in later by frames_fed, which walks ahead_ too.
      ahead_.push_back(Ahead{p.end - start, p.frame_pos, p.due_at});
      ahead_bytes_ += p.end - start;
    }
    start = p.end;
  }
  // Drop what went out once it is the larger share of the buffer.
  if (sent_ > bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(sent_));
    // Ends count from the buffer's start: with 600 of 1000 bytes erased, an end of 1000 becomes
    // 400.
    for (Part& p : parts_) p.end -= sent_;
    closed_ -= sent_;
    sent_ = 0;
  }
  return true;
}

}  // namespace l3pack
