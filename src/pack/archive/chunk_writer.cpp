// SPDX-License-Identifier: BSD-3-Clause
// chunk_writer.cpp - chunk framing and the archive's zstd settings.
#include "pack/archive/chunk_writer.h"

#include <zstd_errors.h>

namespace l3pack {

// The count moves only once the sink has taken all n bytes, so a refused write leaves bytes() as
// it was.
bool ChunkWriter::put(const uint8_t* p, size_t n) {
  if (!out_.write(p, n)) return false;
  bytes_ += n;
  return true;
}

bool ChunkWriter::chunk(uint8_t type, const uint8_t* p, size_t n) {
  // The body runs before the test, so n = 0 still writes one empty chunk. With n = 2 * CHUNK_MAX +
  // 5 the chunks hold CHUNK_MAX, CHUNK_MAX and 5 bytes; an exact multiple gets no empty chunk at
  // its end.
  do {
    const size_t k = n < CHUNK_MAX ? n : CHUNK_MAX;
    uint8_t head[CHUNK_HEAD_BYTES];
    encode_chunk_head(ChunkHead{type, static_cast<uint32_t>(k)}, head);
    // If the payload is refused after its head went out, the head stays written and counted.
    if (!put(head, sizeof head) || (k && !put(p, k))) return false;
    p += k;
    n -= k;
  } while (n > 0);
  return true;
}

bool ChunkWriter::header(const ArchiveHeader& h) {
  uint8_t b[HEADER_BYTES];
  encode_header(h, b);
  return put(b, sizeof b);
}

bool ChunkWriter::section_end(uint8_t type, uint64_t original) {
  uint8_t b[SECTION_END_PAYLOAD];
  encode_section_end(original, b);
  return chunk(type, b, sizeof b);
}

bool ChunkWriter::part(const PartSizes& s) {
  uint8_t b[PART_PAYLOAD];
  encode_part_sizes(s, b);
  return chunk(CHUNK_PART, b, sizeof b);
}

bool ChunkWriter::end(const Trailer& t) {
  uint8_t b[END_PAYLOAD];
  encode_trailer(t, b);
  return chunk(CHUNK_END, b, sizeof b);
}

ZstdCCtxPtr make_archive_cctx() {
  ZstdCCtxPtr c(ZSTD_createCCtx());
  if (!c) return c;
  // Parameters set one by one take precedence over those the level implies; the level still
  // decides the rest.
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, ZSTD_LEVEL);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, ZSTD_WINDOW_LOG);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_chainLog, ZSTD_CHAIN_LOG);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_hashLog, ZSTD_HASH_LOG);
  // Frames carry no checksum of their own: the trailer's XXH3-128 covers the original bytes.
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 0);
  return c;
}

PackError ZstdChunkWriter::zstd_failure(size_t code) {
  return ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation ? PackError::OutOfMemory
                                                                 : PackError::CompressorError;
}

}  // namespace l3pack
