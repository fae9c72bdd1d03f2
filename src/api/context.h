// SPDX-License-Identifier: BSD-3-Clause
// context.h - what a public l3_ctx holds: the run state plus the
// bookkeeping of the interface.
#pragma once

#include <cstdint>

#include "core/codec_state.h"
#include "l3split.h"

enum class RunKind : int32_t {
  None,           // no run started, or a callback run has ended
  EncodeBuffers,  // l3_encode_init, then l3_encode_stream calls
  DecodeBuffers,  // l3_decode_init, then l3_decode_stream calls
};

// The worker request a buffer run has not served yet, before its first
// resume.
constexpr int32_t NOT_STARTED = -1;
// `result` of a run that has not ended.
constexpr int32_t RUNNING = 1;

struct l3_ctx_s {
  CodecState state;
  RunKind kind;
  int32_t pending;  // buffer runs: NOT_STARTED or the request being served
  int32_t result;   // RUNNING, or the final result once the worker finished
  void* allocation;  // what l3_create allocated; null for l3_init_static
  // The run state is still all zero bytes as l3_create's calloc left it (no
  // run has started on the context): the first run need not clear it.
  bool state_zero;
};

// The public result that a Damage value stands for.
constexpr int result_of(Damage d) { return -static_cast<int>(d); }
