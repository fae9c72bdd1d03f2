// SPDX-License-Identifier: BSD-3-Clause
// job_options.h - what the command line asks of each file: the operation
// and the options that shape it.
#pragma once

#include <string>

#include "pack/engine/parallel_compressor.h"
#include "pack/engine/pack_policy.h"

namespace l3pack {

enum class Operation { Compress, Decompress, Test, List };

struct JobOptions {
  Operation op = Operation::Compress;
  bool to_stdout = false;       // -c
  std::string output;           // -o (one input only)
  bool force = false;           // -f
  bool verbose = false;         // -v
  bool quiet = false;           // -q
  bool robot = false;           // --robot: -l as tab-separated fields
  bool verify = true;           // --no-verify turns it off
  bool remove_input = false;    // --rm (-k turns it off again)
  PackMode mode = PackMode::Auto;
  // The model that codes the frames when compressing: the level's (see
  // pack_levels.h).
  uint8_t model_version = l3model::MODEL_VERSION;
  // Parts (format version 2) when compressing: -T N with N >= 2, or -T 0.
  bool parts = false;
  // Threads for one file: its parts (verifiers included) or, decompressing,
  // the parts decoded at once (share_threads).
  int threads = 1;
  uint64_t part_bytes = PART_BYTES;  // --section-size
};

}  // namespace l3pack
