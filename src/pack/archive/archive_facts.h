// SPDX-License-Identifier: BSD-3-Clause
// archive_facts.h - what an archive says about itself, from its header and
// its trailer alone: the list operation and the library's archive_info.
#pragma once

#include <cstddef>
#include <cstdint>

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
};

// `head` holds the first head_size bytes of an archive of archive_size
// bytes, `tail` its last tail_size bytes (only the last CHUNK_END_BYTES are
// used). NotAnArchive or Truncated from the header; UnsupportedVersion when
// `decodable` refuses the header, with *header filled; Truncated when the
// archive is too short or does not end in an END chunk; else Ok with
// *header and *trailer filled.
PackError read_archive_facts(const uint8_t* head, size_t head_size, const uint8_t* tail, size_t tail_size,
                             uint64_t archive_size, HeaderCheck decodable, ArchiveHeader* header, Trailer* trailer);

// Percent of the original that the archive saves (negative when it grew);
// 0 for an empty original. For reports only: it decides no archive byte.
double percent_saved(uint64_t original, uint64_t archive);

}  // namespace l3pack
