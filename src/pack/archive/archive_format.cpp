// SPDX-License-Identifier: BSD-3-Clause
// archive_format.cpp - encoding and parsing of the archive's fixed-layout
// parts: the header, chunk heads, section ends, PART chunks and the END
// chunk's trailer.
#include "pack/archive/archive_format.h"

namespace l3pack {

// The fields are filled by position, in the order ArchiveHeader declares them. This always gives
// format version 1; another version has to be set on the result.
ArchiveHeader current_header(uint8_t model_version) { return ArchiveHeader{FORMAT_VERSION, model_version, COMPRESSOR_ZSTD, 0}; }

void encode_header(const ArchiveHeader& h, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = MAGIC[i];
  p[4] = h.format_version;
  p[5] = h.model_version;
  p[6] = h.compressor;
  p[7] = h.flags;
}

// The magic is compared before the length is tested, so a wrong byte in a short input gives
// NotAnArchive. Six bytes that begin with the right magic give Truncated. Only Ok writes *h.
PackError decode_header(const uint8_t* p, size_t n, ArchiveHeader* h) {
  for (size_t i = 0; i < n && i < 4; ++i)
    if (p[i] != MAGIC[i]) return PackError::NotAnArchive;
  if (n < 4) return PackError::NotAnArchive;
  if (n < HEADER_BYTES) return PackError::Truncated;
  *h = ArchiveHeader{p[4], p[5], p[6], p[7]};
  return PackError::Ok;
}

PackError check_layout(const ArchiveHeader& h) {
  const bool known = (h.format_version == FORMAT_VERSION || h.format_version == FORMAT_VERSION_PARTS ||
                      h.format_version == FORMAT_VERSION_IMAGES) &&
                     h.compressor == COMPRESSOR_ZSTD && h.flags == 0;
  return known ? PackError::Ok : PackError::UnsupportedVersion;
}

// The length starts at the odd offset 1, which put_le32 can fill because it stores single bytes.
// An END head is 'E', then 48, 0, 0, 0.
void encode_chunk_head(const ChunkHead& c, uint8_t* p) {
  p[0] = c.type;
  put_le32(p + 1, c.length);
}

// Accepts any type and length; check_chunk_head decides whether they may be used.
ChunkHead decode_chunk_head(const uint8_t* p) { return ChunkHead{p[0], get_le32(p + 1)}; }

PackError check_chunk_head(const ChunkHead& c) {
  switch (c.type) {
    case CHUNK_FRAMES:
    case CHUNK_LITERALS:
    case CHUNK_STORED:
    case CHUNK_IMAGE:
      // Only the upper bound is tested: a length of 0 passes here.
      return c.length <= CHUNK_MAX ? PackError::Ok : PackError::BadChunk;
    case CHUNK_MODEL_END:
    case CHUNK_STORED_END:
      // Fixed payloads must match exactly, since their decoders read fixed offsets and take no
      // length.
      return c.length == SECTION_END_PAYLOAD ? PackError::Ok : PackError::BadChunk;
    case CHUNK_END:
      return c.length == END_PAYLOAD ? PackError::Ok : PackError::BadChunk;
    case CHUNK_PART:
      return c.length == PART_PAYLOAD ? PackError::Ok : PackError::BadChunk;
    default:
      return PackError::BadChunk;
  }
}

void encode_trailer(const Trailer& t, uint8_t* p) {
  put_le64(p, t.facts.original_size);
  put_le64(p + 8, t.facts.frames);
  put_le64(p + 16, t.facts.raw_frames);
  put_le64(p + 24, t.facts.literal_bytes);
  put_le64(p + 32, t.hash_high);
  put_le64(p + 40, t.hash_low);
}

Trailer decode_trailer(const uint8_t* p) {
  // Filled by position, so the order of ArchiveFacts' fields is tied to the offsets in
  // encode_trailer.
  const ArchiveFacts facts{get_le64(p), get_le64(p + 8), get_le64(p + 16), get_le64(p + 24)};
  return Trailer{facts, get_le64(p + 32), get_le64(p + 40)};
}

// Reads CHUNK_END_BYTES (5 + 48 = 53) bytes at p, which the caller must have. *t is left alone on
// BadChunk.
PackError decode_end_chunk(const uint8_t* p, Trailer* t) {
  const ChunkHead c = decode_chunk_head(p);
  if (c.type != CHUNK_END || check_chunk_head(c) != PackError::Ok) return PackError::BadChunk;
  *t = decode_trailer(p + CHUNK_HEAD_BYTES);
  return PackError::Ok;
}

void encode_section_end(uint64_t original, uint8_t* p) { put_le64(p, original); }

uint64_t decode_section_end(const uint8_t* p) { return get_le64(p); }

void encode_part_sizes(const PartSizes& s, uint8_t* p) {
  put_le64(p, s.archive_bytes);
  put_le64(p + 8, s.original_bytes);
}

PackError decode_part_sizes(const uint8_t* p, PartSizes* s) {
  const PartSizes d{get_le64(p), get_le64(p + 8)};
  // The smallest archive accepted is 8 + 53 = 61 bytes. The sizes are tested in a local copy, so
  // *s never receives refused values.
  if (d.archive_bytes < HEADER_BYTES + CHUNK_END_BYTES || d.archive_bytes > PART_ARCHIVE_MAX ||
      d.original_bytes == 0 || d.original_bytes > PART_ORIGINAL_MAX)
    return PackError::BadChunk;
  *s = d;
  return PackError::Ok;
}

}  // namespace l3pack
