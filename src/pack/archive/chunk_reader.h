// SPDX-License-Identifier: BSD-3-Clause
// chunk_reader.h - reads an archive's bytes: exact reads and whole chunks,
// each chunk head checked before its payload is read.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/archive/byte_io.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

struct Chunk {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};

class ChunkReader {
 public:
  explicit ChunkReader(ByteSource& src) : src_(src) {}
  // Reads exactly n bytes: n, fewer when the input ends first, -1 on a read error.
  long read_exact(uint8_t* p, size_t n);
  // The next chunk: ReadError, Truncated, BadChunk (see check_chunk_head) or Ok.
  PackError next(Chunk& c);
  // Bytes read so far.
  uint64_t bytes() const { return bytes_; }

 private:
  ByteSource& src_;
  uint64_t bytes_ = 0;
};

}  // namespace l3pack
