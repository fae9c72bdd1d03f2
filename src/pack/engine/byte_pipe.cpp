// SPDX-License-Identifier: BSD-3-Clause
// byte_pipe.cpp - the bounded queue of archive bytes for the verifier.
#include "pack/engine/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace l3pack {

// Blocks of bytes are copied in by the writer and out by the reader under one mutex, and both
// sides wait on one condition variable.
void BytePipe::write(const uint8_t* p, size_t n) {
  if (n == 0) return;
  std::unique_lock<std::mutex> lock(m_);
  // Tests the fill before the push, so a write is never split and may overshoot: with capacity 100
  // and 90 queued, 50 more bytes make 140.
  cv_.wait(lock, [&] { return abandoned_ || (queued_ < capacity_ && !draining_); });
  if (abandoned_) return;
  q_.emplace_back(p, p + n);
  queued_ += n;
  if (turn_bytes_ == 0) {
    cv_.notify_all();
  } else if (queued_ >= turn_bytes_) {
    draining_ = true;  // the reader's turn
    cv_.notify_all();
  }
}

void BytePipe::close() {
  std::lock_guard<std::mutex> lock(m_);
  closed_ = true;
  cv_.notify_all();
}

void BytePipe::abandon() {
  std::lock_guard<std::mutex> lock(m_);
  abandoned_ = true;
  q_.clear();
  queued_ = 0;
  cv_.notify_all();
}

long BytePipe::read(uint8_t* p, size_t n) {
  std::unique_lock<std::mutex> lock(m_);
  // Closing also releases a turn that never filled: with turn_bytes_ 100 and 30 queued, the reader
  // gets those 30, then 0.
  cv_.wait(lock, [&] { return closed_ || (turn_bytes_ == 0 ? !q_.empty() : draining_); });
  if (q_.empty()) return 0;
  std::vector<uint8_t>& front = q_.front();
  const size_t k = std::min(n, front.size() - front_pos_);
  std::memcpy(p, front.data() + front_pos_, k);
  front_pos_ += k;
  queued_ -= k;
  if (front_pos_ == front.size()) {
    q_.pop_front();
    front_pos_ = 0;
  }
  if (turn_bytes_ == 0) {
    cv_.notify_all();
  } else if (q_.empty()) {
    draining_ = false;  // the writer's turn
    cv_.notify_all();
  }
  return static_cast<long>(k);
}

}  // namespace l3pack
