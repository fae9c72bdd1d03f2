// SPDX-License-Identifier: BSD-3-Clause
// byte_pipe.h - a bounded, blocking byte queue between two threads: the
// compressor writes the archive into it while a verifier thread decodes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "pack/archive/byte_io.h"

namespace l3pack {

class BytePipe {
 public:
  explicit BytePipe(size_t capacity) : capacity_(capacity) {}
  // Blocks while `capacity` bytes are waiting. After abandon() the bytes
  // are dropped and write still succeeds (the reader has its answer).
  void write(const uint8_t* p, size_t n);
  // No more writes: the reader then sees the end.
  void close();
  // The reader stops reading.
  void abandon();
  // Up to n bytes; 0 once closed and empty.
  long read(uint8_t* p, size_t n);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> q_;
  size_t front_pos_ = 0;
  size_t queued_ = 0;
  size_t capacity_;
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
