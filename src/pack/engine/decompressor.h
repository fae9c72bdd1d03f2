// SPDX-License-Identifier: BSD-3-Clause
// decompressor.h - rebuilds the original bytes from an l3pack archive,
// streaming, with memory bounded whatever the archive holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive/archive_facts.h"
#include "pack/archive/member_walk.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/hashing_streams.h"
#include "pack/archive/pack_error.h"

namespace l3model {
class ModelMemory;
}

namespace l3pack {

struct UnpackReport {
  Trailer trailer;          // valid when the END chunk was reached
  uint64_t output_size = 0; // bytes written to the sink
  uint64_t archive_size = 0;
  uint64_t hash_high = 0, hash_low = 0;  // XXH3-128 of what was written
  int32_t damage = 0;       // the l3split damage result (L3_ERROR_*) of a DamagedStream
  ArchiveHeader header;     // valid once the header has been read (e.g. with UnsupportedVersion)
  uint64_t peak_queued = 0; // the most chunk payload bytes a model section held ahead of their turn
  uint64_t parts = 0;       // format version 2: the parts read
  // What the sections decoded (for parts: the sums of the parts'), which
  // the trailer's facts must equal.
  ArchiveFacts decoded;
  uint64_t images = 0;  // format version 3: the image records put back
  // unpack_archive: each archive of a run of concatenated ones that was
  // decoded whole and checked, in order. The fields above then cover them
  // all: the trailer's counts are the members' sums (its XXH3 the last
  // member's), header the last header read.
  std::vector<MemberFacts> members;
};

// What the END chunk promises of an archive read whole: the output has the
// trailer's size (else SizeMismatch) and checksum (ChecksumMismatch), and
// what the sections decoded its frames, raw frames and literal bytes
// (CountMismatch). `r`: its trailer and what was decoded.
PackError check_trailer(const UnpackReport& r, const Digest& output);

// Reads one archive from `in` and writes the original to `out`. Any damage
// gives an error; what was written before it is then not to be trusted.
// `memory`: the frame decoder's tables (see l3model::ModelMemory), for a
// caller that unpacks many archives in turn; without it the archive's
// model sections share memory of their own.
PackError unpack_stream(ByteSource& in, ByteSink& out, UnpackReport* report = nullptr,
                        l3model::ModelMemory* memory = nullptr);

// As unpack_stream, but reads nothing after the archive's END chunk: the
// reader of concatenated archives (unpack_archive) looks at what follows.
PackError unpack_stream_member(ByteSource& in, ByteSink& out, UnpackReport* report = nullptr,
                               l3model::ModelMemory* memory = nullptr);

// The cause of a failed unpack_stream as the command line prints it: for an
// archive this build does not read, the version that wrote it (refusal_text).
std::string unpack_error_text(PackError e, const UnpackReport& report);

}  // namespace l3pack
