// SPDX-License-Identifier: BSD-3-Clause
// parallel_compressor.h - compression on several threads: the input cut
// into parts (section_slicer.h), each packed as an archive of its own in
// memory by pack_stream (verified and, where the model does not pay,
// stored, part by part), written in order as a format version 2 archive.
#pragma once

#include <cstdint>

#include "pack/archive/byte_io.h"
#include "pack/archive/pack_error.h"
#include "pack/engine/pack_policy.h"
#include "pack/engine/section_slicer.h"

namespace l3pack {

// Original bytes per part: the saving falls by less than 0.3 points
// against one section on real music (docs/model-notes.md, "Section size
// against saving, and times with threads").
constexpr uint64_t PART_BYTES = 3u << 20;
constexpr uint64_t PART_BYTES_MIN = 4u << 10;
constexpr uint64_t PART_BYTES_MAX = 63u << 20;
static_assert(PART_BYTES_MAX + PART_ALIGN_SEARCH + PART_CUT_PROBE <= PART_ORIGINAL_MAX,
              "a part must stay within what a reader accepts");

struct ParallelOptions {
  PackOptions pack;
  // Cut the input into parts (format version 2): the program's -T N with
  // N >= 2 or -T 0, the library's threads >= 2. Without it the input is
  // packed whole by pack_stream, on the calling thread and, when verifying,
  // its verifier's.
  bool parts = false;
  // Threads to keep busy with parts (bounded_threads), verifiers included:
  // that many parts are packed at once without verification, half as many
  // with it (each part's verifier takes a thread), at least one.
  int threads = 1;
  // Target part size: PART_BYTES_MIN to PART_BYTES_MAX.
  // With `parts` the archive depends on it alone: not on `threads`, nor on
  // verification.
  uint64_t part_bytes = PART_BYTES;
  CutAt cut = CutAt::AfterRawTrain;
};

// Reads `in` to its end and writes one archive to `out`. With parts packed
// at once, at most one more part than that is held in memory; one part at a
// time is packed on the calling thread. An input that ends within its first
// part is packed by pack_stream as without parts (the same archive when
// `in` can rewind). The report's counts are sums
// over the parts; `stored` says that every part was stored, `model_cut`
// and `redone_stored` that some part was.
// `memory` as for pack_stream, where the input is packed whole or one part
// at a time (parts packed at once use memory of each worker's own).
PackError pack_parallel(ByteSource& in, ByteSink& out, const ParallelOptions& options, PackReport* report = nullptr,
                        ModelMemories* memory = nullptr);

}  // namespace l3pack
