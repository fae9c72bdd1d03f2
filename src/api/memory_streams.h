// memory_streams.h - channels over memory buffers, so that code can run a
// whole encode or decode without files (tests, fuzz targets, benchmarks).
#pragma once

#include <cstdint>
#include <vector>

#include "api/codec_run.h"
#include "core/codec_state.h"

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  Channel channel();
};

struct MemoryWriter {
  std::vector<uint8_t>* out;
  Channel channel();
};

// Encodes `audio` into `frames` and `literals`; returns the exit code.
int encode_memory(const std::vector<uint8_t>& audio, std::vector<uint8_t>& frames,
                  std::vector<uint8_t>& literals);

// Decodes `frames` and `literals` into `audio`; returns the exit code. With
// `damage` given, stores the cause of an EXIT_DAMAGED there (DAMAGE_NONE
// otherwise).
int decode_memory(const std::vector<uint8_t>& frames, const std::vector<uint8_t>& literals,
                  std::vector<uint8_t>& audio, Damage* damage = nullptr);
