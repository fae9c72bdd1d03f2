// SPDX-License-Identifier: BSD-3-Clause
// zstd_frame_reader.h - reads one zstd frame whose compressed bytes arrive
// as chunk payloads (a stored section's, or a model section's literal
// stream), refusing anything after the frame's end.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <vector>

#include "pack/archive/library_handles.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

// Where the compressed bytes come from, a payload at a time.
class PayloadFeed {
 public:
  virtual ~PayloadFeed() = default;
  // The next payload into `payload`, or `*end` set when there are no more.
  virtual PackError next(std::vector<uint8_t>& payload, bool* end) = 0;
};

// A decompression context with the archive's window limit (null when out of memory).
ZstdDCtxPtr make_archive_dctx();

class ZstdFrameReader {
 public:
  // `dctx` must be fresh or reset (ZSTD_reset_session_only).
  ZstdFrameReader(ZSTD_DCtx* dctx, PayloadFeed& feed) : dctx_(dctx), feed_(feed) {}
  // Up to n (> 0) decompressed bytes: the count, 0 once the feed has ended,
  // -1 on an error (error() says which: the feed's own, CorruptLiterals
  // for bad zstd data or bytes after the frame, OutOfMemory when zstd could
  // not allocate its buffers).
  long read(uint8_t* p, size_t n);
  // The frame was read to its end.
  bool frame_done() const { return done_; }
  PackError error() const { return error_; }
  // Decompressed bytes handed out so far.
  uint64_t produced() const { return produced_; }

 private:
  long fail(PackError e) {
    error_ = e;
    return -1;
  }

  ZSTD_DCtx* dctx_;
  PayloadFeed& feed_;
  std::vector<uint8_t> payload_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool done_ = false;
  PackError error_ = PackError::Ok;
  uint64_t produced_ = 0;
};

}  // namespace l3pack
