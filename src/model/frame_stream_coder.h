// SPDX-License-Identifier: BSD-3-Clause
// frame_stream_coder.h - the public face of the record model: FramePacker
// codes a frame stream (fed in pieces) into compact bytes, FrameUnpacker
// decodes them back into the identical frame stream, with zeros in the
// alignment gaps (whose contents carry no information). Deterministic:
// only integer arithmetic decides the coded bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/arith_coder.h"
#include "model/model_memory.h"
#include "model/model_version.h"

namespace l3model {

// The model versions this build decodes (FrameUnpacker takes any of them;
// FramePacker writes MODEL_VERSION unless told to write FAST_MODEL_VERSION),
// oldest first.
struct ReadableVersions {
  const uint8_t* versions;
  size_t count;
};
ReadableVersions readable_model_versions();
bool reads_model_version(uint8_t version);

struct PackStats {
  uint64_t records = 0, raw_records = 0, markers = 0;
  uint64_t coded_bytes = 0;  // after finish()
  // Ideal code length of each component, in 1/256 bits.
  // Filled only after FramePacker::set_cost_stats(true).
  uint64_t cost_items = 0;        // item kinds and markers
  uint64_t cost_header_side = 0;  // leftover count, header, CRC, side information
  uint64_t cost_scalefac = 0;
  uint64_t cost_structure = 0;  // block flags and coded lengths of the spectra
  uint64_t cost_magnitude = 0;
  uint64_t cost_sign = 0;
  uint64_t cost_leftover = 0;  // leftover bytes
};

class PackerState;
class UnpackerState;
class FramePacker {
 public:
  // `memory`: see ModelMemory (none: memory of its own). `model_version`:
  // MODEL_VERSION or FAST_MODEL_VERSION (any other: not ok()).
  explicit FramePacker(CodedSink sink, ModelMemory* memory = nullptr, uint8_t model_version = MODEL_VERSION);
  ~FramePacker();
  FramePacker(const FramePacker&) = delete;
  FramePacker& operator=(const FramePacker&) = delete;
  bool ok() const;
  // Frame-stream bytes in pieces of any size. false: not a frame stream
  // this coder can represent, or the sink failed.
  bool write(const uint8_t* p, size_t n);
  // After the last byte; the stream must have ended at its end marker.
  bool finish();
  const PackStats& stats() const;
  // The cost_* fields of stats() are filled only after this is switched on
  // (before the first write); it costs the packer a table look-up per decision.
  void set_cost_stats(bool on);

 private:
  std::unique_ptr<PackerState> s_;
  PackStats empty_;
};

class FrameUnpacker {
 public:
  // Decodes what the model of `model_version` wrote; not ok() when this
  // build does not read that version (or memory lacks). `memory`: see
  // ModelMemory (none: memory of its own).
  explicit FrameUnpacker(CodedSource src, uint8_t model_version = MODEL_VERSION, ModelMemory* memory = nullptr);
  ~FrameUnpacker();
  FrameUnpacker(const FrameUnpacker&) = delete;
  FrameUnpacker& operator=(const FrameUnpacker&) = delete;
  bool ok() const;
  // Up to n bytes of the frame stream; 0 at its end; -1 when the coded data
  // is damaged or the source failed (the source then is not read again).
  long read(uint8_t* p, size_t n);
  // Once read() has given 0: the coded bytes taken from the source that
  // were not needed, which the packer never writes (0 for a whole stream).
  size_t unread_coded_bytes() const;
  // Records decoded so far, and how many of them travel raw (as the
  // packer's stats() counts them).
  uint64_t records() const;
  uint64_t raw_records() const;

 private:
  std::unique_ptr<UnpackerState> s_;
};

}  // namespace l3model
