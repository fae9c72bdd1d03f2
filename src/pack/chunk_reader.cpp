// chunk_reader.cpp - the archive's chunks, one after another.
#include "pack/chunk_reader.h"

#include "pack/archive_format.h"

namespace l3pack {

// Takes one chunk at a time from a byte source. read_exact repeats short reads until n bytes are
// in, so a smaller count means the input ended; next relies on this to tell Truncated from
// ReadError.
long ChunkReader::read_exact(uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const long k = src_.read(p + got, n - got);
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  bytes_ += got;
  return static_cast<long>(got);
}

PackError ChunkReader::next(Chunk& c) {
  uint8_t head[CHUNK_HEAD_BYTES];
  long k = read_exact(head, sizeof head);
  if (k < 0) return PackError::ReadError;
  if (k < static_cast<long>(sizeof head)) return PackError::Truncated;
  const ChunkHead h = decode_chunk_head(head);
  // Checked before the resize, so a length the check refuses does not size the buffer.
  if (PackError e = check_chunk_head(h); e != PackError::Ok) return e;
  c.type = h.type;
  c.payload.resize(h.length);
  k = read_exact(c.payload.data(), h.length);
  if (k < 0) return PackError::ReadError;
  if (k < static_cast<long>(h.length)) return PackError::Truncated;
  return PackError::Ok;
}

}  // namespace l3pack
