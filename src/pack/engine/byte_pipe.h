// SPDX-License-Identifier: BSD-3-Clause
// byte_pipe.h - a bounded, blocking byte queue between two threads: the
// compressor writes the archive into it while a verifier thread decodes it.
// With turns (turn_bytes above 0) the two threads take turns instead of
// running side by side: the reader waits until turn_bytes are queued (or
// the pipe is closed), then has the pipe to itself until it has read it
// empty, while the writer waits. On one core that keeps each thread's
// tables in the caches for a whole turn instead of a scheduler slice.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "pack/archive/byte_io.h"

namespace l3pack {

class BytePipe {
 public:
  // `turn_bytes` 0: no turns; else at most `capacity`.
  explicit BytePipe(size_t capacity, size_t turn_bytes = 0)
      : capacity_(capacity), turn_bytes_(std::min(turn_bytes, capacity)) {}
  // Blocks while `capacity` bytes are waiting, and with turns while the
  // reader has its turn. After abandon() the bytes are dropped and write
  // still succeeds (the reader has its answer).
  void write(const uint8_t* p, size_t n);
  // No more writes: the reader then sees the end.
  void close();
  // The reader stops reading.
  void abandon();
  // Up to n bytes; 0 once closed and empty. With turns it waits for a
  // turn (or the close) when the pipe is empty.
  long read(uint8_t* p, size_t n);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> q_;
  size_t front_pos_ = 0;
  size_t queued_ = 0;
  size_t capacity_;
  size_t turn_bytes_;
  bool draining_ = false;  // with turns: the reader's turn
  bool closed_ = false;
  bool abandoned_ = false;
};

class PipeSource : public ByteSource {
 public:
  explicit PipeSource(BytePipe& p) : pipe_(p) {}
  long read(uint8_t* buf, size_t n) override { return pipe_.read(buf, n); }

 private:
  BytePipe& pipe_;
};

}  // namespace l3pack
