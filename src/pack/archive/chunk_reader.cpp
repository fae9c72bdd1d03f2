// SPDX-License-Identifier: BSD-3-Clause
// chunk_reader.cpp - the archive's chunks, one after another.
#include "pack/archive/chunk_reader.h"

#include <algorithm>

#include "pack/archive/archive_format.h"

namespace l3pack {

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
  if (PackError e = check_chunk_head(h); e != PackError::Ok) return e;
  c.type = h.type;
  // The payload grows as its bytes arrive, from FIRST_READ on, doubling: a
  // damaged head that declares up to CHUNK_MAX bytes before a short rest
  // costs memory for the bytes that are there (at most twice them), not for
  // the length it declares. (A reused Chunk keeps its capacity, so whole
  // chunks one after another are not copied.)
  constexpr size_t FIRST_READ = 64u << 10;
  size_t have = 0;
  c.payload.clear();
  while (have < h.length) {
    const size_t want = std::min<size_t>(h.length, have == 0 ? FIRST_READ : 2 * have);
    c.payload.resize(want);
    k = read_exact(c.payload.data() + have, want - have);
    if (k < 0) return PackError::ReadError;
    have += static_cast<size_t>(k);
    if (have < want) return PackError::Truncated;
  }
  return PackError::Ok;
}

}  // namespace l3pack
