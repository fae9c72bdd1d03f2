// SPDX-License-Identifier: BSD-3-Clause
// hashing_streams.h - a source and a sink that count and XXH3-128-hash the
// bytes passing through them: the compressor's input and the
// decompressor's output, whose size and hash the trailer records.
#pragma once

#include <cstdint>

#include "pack/archive/byte_io.h"
#include "pack/archive/library_handles.h"

namespace l3pack {

struct Digest {
  uint64_t size = 0;
  uint64_t high = 0, low = 0;  // XXH3-128
};

class HashedSource {
 public:
  HashedSource(ByteSource& src, XXH3_state_t* hash);
  long read(uint8_t* p, size_t n);
  uint64_t bytes() const { return bytes_; }
  // The source has reported its end.
  bool ended() const { return ended_; }
  Digest digest() const;

 private:
  ByteSource& src_;
  XXH3_state_t* hash_;
  uint64_t bytes_ = 0;
  bool ended_ = false;
};

class HashedSink {
 public:
  HashedSink(ByteSink& sink, XXH3_state_t* hash);
  bool write(const uint8_t* p, size_t n);
  uint64_t bytes() const { return bytes_; }
  // A write was refused.
  bool failed() const { return failed_; }
  Digest digest() const;

 private:
  ByteSink& sink_;
  XXH3_state_t* hash_;
  uint64_t bytes_ = 0;
  bool failed_ = false;
};

}  // namespace l3pack
