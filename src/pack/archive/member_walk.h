// SPDX-License-Identifier: BSD-3-Clause
// member_walk.h - what archives say about themselves, found without
// decoding them: one archive's header and END chunk from its first and last
// bytes alone, and the archives of a file of concatenated archives (`cat
// a.l3p b.l3p`): each one's header, its chunk heads (skipping the payloads)
// up to its END chunk, and its END chunk's facts. For listing a regular
// file and the library's archive_info; of the payloads the walk checks only
// a PART chunk's sizes, as decoding does (decoding checks the rest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pack/archive/archive_format.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

// What the header and END chunk of one archive say, and where it ends: one
// member of a file of concatenated archives.
struct MemberFacts {
  ArchiveHeader header;
  Trailer trailer;
  uint64_t archive_size = 0;  // bytes of this archive alone
  uint64_t parts = 0;         // its PART chunks (format version 2; 0 for format 1)
  // Format version 3 (in parts too): its IMAGE records, the JPEG bytes they
  // stand for and the records' own bytes (from their heads, as walked).
  uint64_t images = 0, image_bytes = 0, image_record_bytes = 0;
};

// `head` holds the first head_size bytes of an archive of archive_size
// bytes, `tail` its last tail_size bytes (only the last CHUNK_END_BYTES are
// used). NotAnArchive or Truncated from the header; UnsupportedVersion when
// `decodable` refuses the header, with *header filled; Truncated when the
// archive is too short or does not end in an END chunk; else Ok with
// *header and *trailer filled.
PackError read_archive_facts(const uint8_t* head, size_t head_size, const uint8_t* tail, size_t tail_size,
                             uint64_t archive_size, HeaderCheck decodable, ArchiveHeader* header, Trailer* trailer);

// Reads up to n bytes at `offset` into buf: the count (fewer only at the
// end), -1 on a read error.
using ReadAt = std::function<long(uint64_t offset, uint8_t* buf, size_t n)>;

// Walks the `size` bytes that `read` gives, member after member, into
// *members. Ok once the last member's END chunk ends the bytes. Otherwise
// the first member's header errors (NotAnArchive, Truncated),
// UnsupportedVersion for a member whose header `decodable` refuses (with
// *header filled), Truncated for an archive (or a later header) cut short,
// BadChunk for a chunk head that no archive has, TrailingData for bytes
// after a member that do not start an archive header, ReadError; *members
// then holds the members before the failing one, *header the failing one's
// header as far as read.
PackError walk_members(const ReadAt& read, uint64_t size, HeaderCheck decodable, std::vector<MemberFacts>* members,
                       ArchiveHeader* header);

// The members' facts summed as one archive's: sizes and counts added, the
// first member's header (format and model version).
MemberFacts sum_members(const std::vector<MemberFacts>& members);

}  // namespace l3pack
