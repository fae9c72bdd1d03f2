// SPDX-License-Identifier: BSD-3-Clause
// zstd_frame_reader.cpp - streaming zstd decompression over chunk payloads.
#include "pack/archive/zstd_frame_reader.h"

#include <zstd_errors.h>

#include "pack/archive/archive_format.h"

namespace l3pack {

ZstdDCtxPtr make_archive_dctx() {
  ZstdDCtxPtr d(ZSTD_createDCtx());
  if (d) ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG);
  return d;
}

long ZstdFrameReader::read(uint8_t* p, size_t n) {
  if (error_ != PackError::Ok) return -1;
  ZSTD_outBuffer o{p, n, 0};
  for (;;) {
    if (done_ && in_.pos < in_.size) return fail(PackError::CorruptLiterals);  // data after the frame
    if (!done_) {
      // Also with no input left: zstd may still hold output.
      const size_t r = ZSTD_decompressStream(dctx_, &o, &in_);
      if (ZSTD_isError(r))
        return fail(ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation ? PackError::OutOfMemory
                                                                         : PackError::CorruptLiterals);
      if (r == 0) done_ = true;
      produced_ += o.pos;
      if (o.pos) return static_cast<long>(o.pos);
      if (in_.pos < in_.size) continue;
    }
    bool end = false;
    if (PackError e = feed_.next(payload_, &end); e != PackError::Ok) return fail(e);
    if (end) return 0;
    in_ = ZSTD_inBuffer{payload_.data(), payload_.size(), 0};
  }
}

}  // namespace l3pack
