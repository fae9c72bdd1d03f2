// SPDX-License-Identifier: BSD-3-Clause
// parallel_compressor.h - compression on several threads: the input cut
// into parts (section_slicer.h), each packed as an archive of its own in
// memory by pack_stream (verified and, where the model does not pay,
// stored, part by part), written in order as a format version 2 archive.
#pragma once

#include <cstdint>

#include "pack/byte_io.h"
#include "pack/pack_error.h"
#include "pack/pack_policy.h"
#include "pack/section_slicer.h"

namespace l3pack {

// Original bytes per part: the saving falls by less than 0.3 points
// against one section on real music (README, "Threads").
constexpr uint64_t PART_BYTES = 3u << 20;
constexpr uint64_t PART_BYTES_MIN = 4u << 10;
constexpr uint64_t PART_BYTES_MAX = 63u << 20;
static_assert(PART_BYTES_MAX + PART_ALIGN_SEARCH + PART_CUT_PROBE <= PART_ORIGINAL_MAX,
              "a part must stay within what a reader accepts");

struct ParallelOptions {
  PackOptions pack;
  // Threads to use. Parts packed at once: all of them without verification,
  // half of them with it (each part's verifier takes a thread); below 2 parts
  // at once the input is packed by pack_stream alone.
  int threads = 1;
  // Target part size: PART_BYTES_MIN to PART_BYTES_MAX.
  // The archive depends on it, and on `threads` and verification only as
  // far as they decide whether the input is cut into parts at all.
  uint64_t part_bytes = PART_BYTES;
  CutAt cut = CutAt::AfterRawTrain;
};

// Reads `in` to its end and writes one archive to `out`. With parts packed
// at once, at most one more part than that is held in memory. An input that
// ends within its first part is packed by pack_stream as with one thread
// (the same archive when `in` can rewind). The report's counts are sums
// over the parts; `stored` says that every part was stored, `model_cut`
// and `redone_stored` that some part was.
// `memory` as for pack_stream, where the input is packed whole (the parts
// packed at once use memory of each worker's own).
PackError pack_parallel(ByteSource& in, ByteSink& out, const ParallelOptions& options, PackReport* report = nullptr,
                        ModelMemories* memory = nullptr);

}  // namespace l3pack
