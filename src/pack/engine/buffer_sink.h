// SPDX-License-Identifier: BSD-3-Clause
// buffer_sink.h - a sink that writes into caller memory of fixed size and
// can start over (the library's one-shot compression writes the archive in
// place and may redo it stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pack/archive/byte_io.h"

namespace l3pack {

class BufferSink : public ByteSink {
 public:
  BufferSink(uint8_t* dst, size_t capacity) : dst_(dst), capacity_(capacity) {}
  bool write(const uint8_t* p, size_t n) override {
    if (n > capacity_ - size_) {
      overflowed_ = true;
      return false;
    }
    if (n > 0) std::memcpy(dst_ + size_, p, n);
    size_ += n;
    return true;
  }
  bool reset() override {
    size_ = 0;
    overflowed_ = false;
    return true;
  }
  size_t size() const { return size_; }
  // A write was refused for want of space.
  bool overflowed() const { return overflowed_; }

 private:
  uint8_t* dst_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace l3pack
