// SPDX-License-Identifier: BSD-3-Clause
// pack_policy.h - compression as l3pack runs it: an archive written and, by
// default, verified in lockstep; a model attempt that fails verification or
// does not pay is done again stored when both ends can start over.
#pragma once

#include <cstdint>

#include "model/model_memory.h"
#include "model/model_version.h"
#include "pack/archive/archive_facts.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

enum class PackMode {
  Auto,    // model; stored where the model does not pay
  Model,   // model for the whole input (never cut over to stored)
  Stored,  // the general compressor alone
};

// The frame model's tables of a packing thread, kept from one input to the
// next (see l3model::ModelMemory): the coder's and its verifier's, which
// run at the same time.
struct ModelMemories {
  l3model::ModelMemory coder, verifier;
};

struct PackOptions {
  PackMode mode = PackMode::Auto;
  bool verify = true;
  // Coded frame bytes after which a model section ends and the next begins.
  uint64_t section_frames_cap = NO_SECTION_CAP;
  // The model version that codes the frames: model 10, or the fast model
  // (l3model::FAST_MODEL_VERSION, which levels 1-3 choose: pack_levels.h).
  uint8_t model_version = l3model::MODEL_VERSION;
  // JPEG images recompressed (format version 3 when any is), libjxl on this
  // many threads.
  bool images = true;
  int image_threads = 1;
  // With verification: an archive of at most this many bytes is decoded
  // after its last byte on the calling thread, a longer one in lockstep on a
  // thread of its own from the byte past them (LockstepVerifier). 0: always
  // on the thread, as a run that shares its threads out counts it.
  size_t verify_inline_bytes = 64u << 10;
};

struct PackReport {
  ArchiveFacts facts;  // what the archive's END chunk records
  uint64_t archive_size = 0;
  bool stored = false;           // the archive has no model section
  bool model_cut = false;        // a model section was ended early (the rest stored)
  bool redone_stored = false;    // the model attempt was dropped and the input stored
  bool verify_fell_back = false; // ... because verification of the model attempt failed
  uint64_t images = 0;           // image records written
  uint64_t image_bytes = 0;      // the JPEG bytes they stand for
  uint64_t image_record_bytes = 0;  // their records' bytes
};

// Reads `in` to its end and writes one archive to `out`. With verification
// on, the call fails with VerifyFailed unless decoding the archive gives
// back the input's size and XXH3-128. In Auto mode, when the model attempt
// fails verification, was cut or came out larger than the input, and both
// `in` can rewind and `out` can reset, the input is done again stored.
// `memory`: the model tables of the coder and of the verifier, for a caller
// that packs many inputs in turn; without it each attempt has its own.
PackError pack_stream(ByteSource& in, ByteSink& out, const PackOptions& options, PackReport* report = nullptr,
                      ModelMemories* memory = nullptr);

}  // namespace l3pack
