// memory_streams.h - whole encode and decode runs over memory buffers, so
// that code can run the codec without files (tests, fuzz targets, tools).
// They drive the public buffer interface on this thread's own context
// (thread_context), whose state afterwards shows what the run left.
#pragma once

#include <cstdint>
#include <vector>

#include "api/codec_run.h"
#include "api/exit_codes.h"
#include "api/thread_context.h"
#include "core/codec_state.h"

// Encodes `audio` into `frames` and `literals`; returns the exit code.
int encode_memory(const std::vector<uint8_t>& audio, std::vector<uint8_t>& frames,
                  std::vector<uint8_t>& literals);

// Decodes `frames` and `literals` into `audio`; returns the exit code. With
// `damage` given, stores the cause of an EXIT_DAMAGED there (DAMAGE_NONE
// otherwise).
int decode_memory(const std::vector<uint8_t>& frames, const std::vector<uint8_t>& literals,
                  std::vector<uint8_t>& audio, Damage* damage = nullptr);
