// SPDX-License-Identifier: BSD-3-Clause
// api_runs.h - whole runs through the public interface for tests: over
// memory callbacks, and over caller buffers offered in pieces of chosen
// sizes, checking the buffer protocol on every call.
#pragma once

#include <string>

#include "l3split.h"
#include "support/test_support.h"

// Callback runs over memory; the result of l3_encode / l3_decode.
int encode_callbacks(l3_ctx* ctx, const Bytes& audio, Bytes& frames, Bytes& literals);
int decode_callbacks(l3_ctx* ctx, const Bytes& frames, const Bytes& literals, Bytes& audio);

// Piece sizes of a buffer run: each call offers at most this many bytes
// of every input and this much space in every output (one value per
// stream, in the order of the l3_*_stream arguments).
struct Pieces {
  size_t in1, in2, out1, out2;
};

// What a buffer run returned and how it behaved.
struct BufferRun {
  int result = 0;
  int calls = 0;
  int needs[7] = {};      // how often each L3_NEED_* value came back
  std::string violation;  // first breach of the buffer protocol, empty if none
};

// Encodes audio through l3_encode_init / l3_encode_stream (in1 = audio,
// out1 = frames, out2 = literals).
BufferRun encode_buffers(l3_ctx* ctx, const Bytes& audio, Pieces p, Bytes& frames, Bytes& literals);
// Decodes through l3_decode_init / l3_decode_stream (in1 = frames, in2 =
// literals, out1 = audio).
BufferRun decode_buffers(l3_ctx* ctx, const Bytes& frames, const Bytes& literals, Pieces p,
                         Bytes& audio);

// An owned context for a test.
struct Context {
  l3_ctx* ctx = l3_create();
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { l3_free(ctx); }
};
