// SPDX-License-Identifier: BSD-3-Clause
// memory_runs.h - whole encode and decode runs over memory buffers, so that
// tests, fuzz targets, benchmarks and tools can run the codec without
// files. Development kit only: not part of the shipped libraries.
//
// Each run drives the public buffer interface on this thread's own context
// (thread_context.h) and returns the l3 result of the run (L3_DONE, a
// damage value, or another L3_ERROR_*); what a caller may want to know
// beyond it comes back in a RunReport.
#pragma once

#include <cstdint>
#include <vector>

#include "core/codec_state.h"
#include "l3split.h"

// What a run leaves to report besides its result.
struct RunReport {
  // Encode: the frames taken, counted by why they travel raw (RawReason;
  // index 0 counts the frames parsed in full).
  uint64_t frames_by_reason[5] = {0, 0, 0, 0, 0};
  // Decode: the cause of a damage result, DAMAGE_NONE otherwise.
  Damage damage = DAMAGE_NONE;
};

// Encodes `audio` into `frames` and `literals`; returns the l3 result.
int encode_memory(const std::vector<uint8_t>& audio, std::vector<uint8_t>& frames,
                  std::vector<uint8_t>& literals, RunReport* report = nullptr);

// Decodes `frames` and `literals` into `audio`; returns the l3 result.
int decode_memory(const std::vector<uint8_t>& frames, const std::vector<uint8_t>& literals,
                  std::vector<uint8_t>& audio, RunReport* report = nullptr);
