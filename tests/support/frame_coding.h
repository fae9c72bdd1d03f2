// SPDX-License-Identifier: BSD-3-Clause
// frame_coding.h - test helpers around the frame coder: pack a frame stream
// in pieces, unpack it in pieces, and the frame stream as the unpacker gives
// it back (alignment gaps zeroed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/frame_stream_coder.h"
#include "support/test_support.h"

// A coded sink that appends to a Bytes (pass the Bytes* as ctx).
int bytes_sink_write(void* ctx, const void* buf, size_t n);
// A coded source over bytes in memory, read in pieces of at most `piece`.
struct BytesSource {
  const Bytes* v;
  size_t pos = 0;
  size_t piece = 65536;
};
// Reads from the BytesSource* given as ctx.
long bytes_source_read(void* ctx, void* p, size_t n);

// Packs `frames` in pieces of `piece` bytes into `coded`; false when refused.
// `stats` (optional) receives the packer's statistics; `memory` (optional)
// holds the model's tables; `model_version`: the model that writes.
bool pack_frames(const Bytes& frames, Bytes& coded, size_t piece, l3model::PackStats* stats = nullptr,
                 l3model::ModelMemory* memory = nullptr, uint8_t model_version = l3model::MODEL_VERSION);

// Unpacks everything in reads of `piece` bytes with the decoder of
// `model_version`; returns the last read() result (0 at a clean end). Stops
// early once more than `limit` bytes came out.
long unpack_frames(const Bytes& coded, Bytes& out, size_t piece, size_t limit = SIZE_MAX,
                   uint8_t model_version = l3model::MODEL_VERSION, l3model::ModelMemory* memory = nullptr);

// The frame stream with every alignment gap set to zero.
Bytes zero_gaps(Bytes s);

// The whole round trip of one MP3 (or any bytes) through the frame coder of
// `model_version`, with gtest failures naming `what`: split, pack in pieces
// of `piece`, unpack (in 7-byte reads when `piece` is 1), compare the frame
// stream (gaps aside), rebuild and compare the input.
void check_frame_round_trip(const Bytes& audio, const std::string& what, size_t piece = 65536,
                            uint8_t model_version = l3model::MODEL_VERSION);
