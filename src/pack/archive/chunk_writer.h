// SPDX-License-Identifier: BSD-3-Clause
// chunk_writer.h - writes an archive's bytes as chunks: ChunkWriter cuts
// payloads into chunks of at most CHUNK_MAX bytes, ZstdChunkWriter runs
// bytes through one zstd frame and writes its output as chunks of one type.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/library_handles.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

class ChunkWriter {
 public:
  explicit ChunkWriter(ByteSink& out) : out_(out) {}
  // Bytes as they are (a part's archive after its PART chunk).
  bool put(const uint8_t* p, size_t n);
  // The archive's header.
  bool header(const ArchiveHeader& h);
  // n payload bytes as one chunk or more of `type` (one, empty, when n is 0).
  bool chunk(uint8_t type, const uint8_t* p, size_t n);
  // A section's end chunk: the count of original bytes it rebuilds.
  bool section_end(uint8_t type, uint64_t original);
  // A PART chunk (the part's archive is put after it).
  bool part(const PartSizes& s);
  // The END chunk, the archive's last.
  bool end(const Trailer& t);
  uint64_t bytes() const { return bytes_; }

 private:
  ByteSink& out_;
  uint64_t bytes_ = 0;
};

// A compression context with the archive's zstd settings (null when out of memory).
ZstdCCtxPtr make_archive_cctx();

class ZstdChunkWriter {
 public:
  ZstdChunkWriter(ZSTD_CCtx* cctx, ChunkWriter& w, uint8_t type)
      : cctx_(cctx),
        w_(w),
        type_(type),
        buf_bytes_(ZSTD_CStreamOutSize()),
        buf_(std::make_unique_for_overwrite<uint8_t[]>(buf_bytes_)) {}
  // Feeds n bytes (dir: ZSTD_e_continue, _flush or _end); `before_emit()`
  // runs before each chunk is written and may stop the feed with an error.
  template <typename F>
  PackError feed(const uint8_t* p, size_t n, ZSTD_EndDirective dir, F&& before_emit) {
    ZSTD_inBuffer in{p, n, 0};
    for (;;) {
      ZSTD_outBuffer o{buf_.get(), buf_bytes_, 0};
      const size_t rem = ZSTD_compressStream2(cctx_, &o, &in, dir);
      if (ZSTD_isError(rem)) return zstd_failure(rem);
      if (o.pos) {
        if (PackError e = before_emit(); e != PackError::Ok) return e;
        if (!w_.chunk(type_, buf_.get(), o.pos)) return PackError::WriteError;
        coded_ += o.pos;
      }
      const bool done = dir == ZSTD_e_continue ? in.pos == in.size : rem == 0;
      if (done) return PackError::Ok;
    }
  }
  PackError feed(const uint8_t* p, size_t n, ZSTD_EndDirective dir) {
    return feed(p, n, dir, [] { return PackError::Ok; });
  }
  uint64_t coded() const { return coded_; }

 private:
  // OutOfMemory when zstd could not allocate its work space, else CompressorError.
  static PackError zstd_failure(size_t code);

  ZSTD_CCtx* cctx_;
  ChunkWriter& w_;
  uint8_t type_;
  size_t buf_bytes_;
  // zstd's output block (128 KiB), not cleared: its pages are touched only
  // as far as zstd fills them.
  std::unique_ptr<uint8_t[]> buf_;
  uint64_t coded_ = 0;
};

}  // namespace l3pack
