// SPDX-License-Identifier: BSD-3-Clause
// member_walk.cpp - an archive's header and trailer read without the
// sections between them; following chunk heads from one archive's header to
// its END chunk, and on to the next archive.
#include "pack/archive/member_walk.h"

#include <algorithm>
#include <cstring>

#include "pack/archive/image_record.h"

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

namespace {

// The chunks of the archive whose header ends at `at`, up to and with its
// END chunk: `*at` then points past it.
PackError walk_chunks(const ReadAt& read, uint64_t size, uint8_t format, uint64_t* at, MemberFacts* m) {
  uint64_t record_left = 0;  // bytes of the IMAGE record under way still to come
  for (;;) {
    uint8_t head[CHUNK_HEAD_BYTES];
    const long k = read(*at, head, sizeof head);
    if (k < 0) return PackError::ReadError;
    if (static_cast<size_t>(k) < sizeof head) return PackError::Truncated;
    const ChunkHead c = decode_chunk_head(head);
    if (PackError e = check_chunk_head(c); e != PackError::Ok) return e;
    // An archive of parts holds PART chunks and its END chunk alone.
    if (format == FORMAT_VERSION_PARTS && c.type != CHUNK_PART && c.type != CHUNK_END) return PackError::BadChunk;
    if (format != FORMAT_VERSION_PARTS && c.type == CHUNK_PART) return PackError::BadChunk;
    const uint64_t payload_at = *at + CHUNK_HEAD_BYTES;
    if (c.length > size - std::min(size, payload_at)) return PackError::Truncated;
    uint64_t next = payload_at + c.length;
    if (c.type == CHUNK_IMAGE && format == FORMAT_VERSION_IMAGES) {
      // A record's first chunk opens with its head (what -l counts; the
      // decoder checks the rest).
      if (record_left == 0 && c.length >= IMAGE_HEAD_BYTES) {
        uint8_t h[IMAGE_HEAD_BYTES];
        if (read(payload_at, h, sizeof h) != static_cast<long>(sizeof h)) return PackError::ReadError;
        const ImageHead ih = decode_image_head(h);
        ++m->images;
        m->image_bytes += ih.jpeg_bytes;
        m->image_record_bytes += IMAGE_HEAD_BYTES + uint64_t{ih.coded_bytes};
        record_left = IMAGE_HEAD_BYTES + uint64_t{ih.coded_bytes};
      }
      record_left -= std::min<uint64_t>(record_left, c.length);
    }
    if (c.type == CHUNK_END || c.type == CHUNK_PART) {
      uint8_t payload[END_PAYLOAD];
      if (read(payload_at, payload, c.length) != static_cast<long>(c.length)) return PackError::ReadError;
      if (c.type == CHUNK_END) {
        m->trailer = decode_trailer(payload);
        *at = next;
        return PackError::Ok;
      }
      // The part's archive follows its PART chunk.
      PartSizes s;
      if (PackError e = decode_part_sizes(payload, &s); e != PackError::Ok) return e;
      if (s.archive_bytes > size - next) return PackError::Truncated;
      // A part of format version 3: its images count for the whole (a part
      // that does not walk is left to the decoder to refuse).
      uint8_t part_head[HEADER_BYTES];
      ArchiveHeader ph;
      if (s.archive_bytes > HEADER_BYTES &&
          read(next, part_head, sizeof part_head) == static_cast<long>(sizeof part_head) &&
          decode_header(part_head, sizeof part_head, &ph) == PackError::Ok &&
          ph.format_version == FORMAT_VERSION_IMAGES) {
        MemberFacts part;
        uint64_t part_at = next + HEADER_BYTES;
        if (walk_chunks(read, next + s.archive_bytes, FORMAT_VERSION_IMAGES, &part_at, &part) == PackError::Ok) {
          m->images += part.images;
          m->image_bytes += part.image_bytes;
          m->image_record_bytes += part.image_record_bytes;
        }
      }
      next += s.archive_bytes;
      ++m->parts;
    }
    *at = next;
  }
}

}  // namespace

PackError walk_members(const ReadAt& read, uint64_t size, HeaderCheck decodable, std::vector<MemberFacts>* members,
                       ArchiveHeader* header) {
  members->clear();
  for (uint64_t at = 0;;) {
    if (at == size && !members->empty()) return PackError::Ok;
    uint8_t head[HEADER_BYTES];
    const long k = read(at, head, static_cast<size_t>(std::min<uint64_t>(sizeof head, size - at)));
    if (k < 0) return PackError::ReadError;
    const size_t n = static_cast<size_t>(k);
    if (!members->empty()) {
      // After an archive: another archive's header, or trailing data.
      if (std::memcmp(head, MAGIC, std::min(n, sizeof MAGIC)) != 0) return PackError::TrailingData;
      if (n < HEADER_BYTES) return PackError::Truncated;
    }
    MemberFacts m;
    if (PackError e = decode_header(head, n, &m.header); e != PackError::Ok) return e;
    *header = m.header;
    if (PackError e = decodable(m.header); e != PackError::Ok) return e;
    const uint64_t start = at;
    at += HEADER_BYTES;
    if (PackError e = walk_chunks(read, size, m.header.format_version, &at, &m); e != PackError::Ok) return e;
    m.archive_size = at - start;
    members->push_back(m);
  }
}

MemberFacts sum_members(const std::vector<MemberFacts>& members) {
  MemberFacts s;
  if (!members.empty()) s.header = members.front().header;
  for (const MemberFacts& m : members) {
    s.trailer.facts += m.trailer.facts;
    s.archive_size += m.archive_size;
    s.parts += m.parts;
    s.images += m.images;
    s.image_bytes += m.image_bytes;
    s.image_record_bytes += m.image_record_bytes;
  }
  return s;
}

}  // namespace l3pack
