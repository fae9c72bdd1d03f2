// SPDX-License-Identifier: BSD-3-Clause
// archive_facts.h - the one record of what an archive holds, as its END
// chunk counts it: the original's size, the frames parsed, those kept raw,
// the literal stream's bytes. The writer counts it, the trailer carries it,
// the readers, reports, listings and the library's info pass it on; the
// sums of sections, parts, concatenated archives and a run's files add it.
#pragma once

#include <cstdint>

namespace l3pack {

struct ArchiveFacts {
  uint64_t original_size = 0;  // bytes of the original
  uint64_t frames = 0;         // MPEG audio frames parsed
  uint64_t raw_frames = 0;     // of them, frames kept as they were
  uint64_t literal_bytes = 0;  // bytes of the l3split literal stream

  // The facts of this and `o` as of one archive: every count added.
  ArchiveFacts& operator+=(const ArchiveFacts& o) {
    original_size += o.original_size;
    frames += o.frames;
    raw_frames += o.raw_frames;
    literal_bytes += o.literal_bytes;
    return *this;
  }
  bool operator==(const ArchiveFacts&) const = default;
};

// Percent of the original that the archive saves (negative when it grew);
// 0 for an empty original. For reports only: it decides no archive byte.
double percent_saved(uint64_t original, uint64_t archive);

}  // namespace l3pack
