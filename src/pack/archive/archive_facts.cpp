// SPDX-License-Identifier: BSD-3-Clause
// archive_facts.cpp - header and trailer of an archive read without the
// sections between them.
#include "pack/archive/archive_facts.h"

namespace l3pack {

PackError read_archive_facts(const uint8_t* head, size_t head_size, const uint8_t* tail, size_t tail_size,
                             uint64_t archive_size, HeaderCheck decodable, ArchiveHeader* header, Trailer* trailer) {
  ArchiveHeader h;
  if (PackError e = decode_header(head, head_size, &h); e != PackError::Ok) return e;
  *header = h;
  if (PackError e = decodable(h); e != PackError::Ok) return e;
  if (archive_size < HEADER_BYTES + CHUNK_END_BYTES || tail_size < CHUNK_END_BYTES) return PackError::Truncated;
  // An archive that does not end in its END chunk was cut short.
  if (decode_end_chunk(tail + tail_size - CHUNK_END_BYTES, trailer) != PackError::Ok) return PackError::Truncated;
  return PackError::Ok;
}

double percent_saved(uint64_t original, uint64_t archive) {
  if (original == 0) return 0.0;
  return 100.0 * (static_cast<double>(original) - static_cast<double>(archive)) / static_cast<double>(original);
}

}  // namespace l3pack
